// RPASTUB.EXE: installed as "ZQR4WRPA.BIN", it stands in for the remote status server in
// the status manager's tests. It opens the three events by name and tells the test what it
// saw through events of its own: "RPASTUB_RUNNING" at start, "RPASTUB_LISTENING" for each
// start event, "RPASTUB_STOPPED" for a stop, "RPASTUB_TERMINATED" before it exits.
#include <windows.h>

#include "status_manager_names.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HANDLE events[3] = {OpenEventA(EVENT_ALL_ACCESS, FALSE, kRpcEventStart),
                        OpenEventA(EVENT_ALL_ACCESS, FALSE, kRpcEventStop),
                        OpenEventA(EVENT_ALL_ACCESS, FALSE, kRpcEventTerminate)};
    if (!events[0] || !events[1] || !events[2]) return 3;
    HANDLE running = CreateEventA(NULL, TRUE, FALSE, "RPASTUB_RUNNING");
    HANDLE listening = CreateEventA(NULL, FALSE, FALSE, "RPASTUB_LISTENING");
    HANDLE stopped = CreateEventA(NULL, FALSE, FALSE, "RPASTUB_STOPPED");
    HANDLE terminated = CreateEventA(NULL, TRUE, FALSE, "RPASTUB_TERMINATED");
    SetEvent(running);
    for (;;) {
        DWORD which = WaitForMultipleObjects(3, events, FALSE, 120000);
        if (which == WAIT_OBJECT_0)
            SetEvent(listening);
        else if (which == WAIT_OBJECT_0 + 1)
            SetEvent(stopped);
        else
            break;
    }
    SetEvent(terminated);
    return 0;
}
