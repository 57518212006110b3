// A program of a machine that runs until its standard input ends; says "ready" once it runs.
#include <unistd.h>
#include <windows.h>

int main() {
    SetLastError(0);  // a program of the machine uses the run-time
    if (::write(1, "ready\n", 6) != 6) return 1;
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
