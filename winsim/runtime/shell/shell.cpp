// The notification area (icons kept per machine, in the taskbar's name) and the calls that are
// recorded per machine with settable answers: FlashWindowEx, WinHelpA, PlaySoundA,
// waveOutGetNumDevs, MessageBeep.
//
// Files of <machine>/run/ui/: "tray" (one icon a line), "recorded" (one call a line) and
// "answers" (name=value lines). Each is read and written under an exclusive lock, so the
// processes of a machine see one another's changes at once.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "winsim/internal/machine.h"
#include "winsim/internal/ui.h"

namespace winsim::ui {
namespace {

// Holds a machine-wide lock on one record file while alive.
class FileLock {
  public:
    // The lock sits on a companion file such as "tray.lock". WriteLines replaces the record file
    // by a rename, so a lock on the record file itself would stay with the old file while another
    // process locked the new one.
    explicit FileLock(const std::filesystem::path& file) {
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Waits until the holder lets go. The lock belongs to this one open, so a second FileLock
        // on the same file in the same thread would wait forever: code holding one must not call a
        // function that takes it again. If the lock file cannot be opened, work goes on without a
        // lock.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    // A copy would close the same descriptor twice.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

// Tabs part the fields and line ends part the records, so neither may occur inside a value. Each
// becomes one space: "a<tab>b" is stored as "a b".
std::string Clean(std::string_view s) {
    std::string out;
    for (char c : s) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// A file that is missing or cannot be opened reads as no lines, so callers need no check for a
// first use.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The caller must hold the file's FileLock, because the ".tmp" name is the same for each writer.
// The inner block closes the stream, and so flushes it, before the rename puts the new file in
// place. A failed rename is ignored and leaves the old contents.
void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& l : lines) out << l << '\n';
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
}

// An empty last field is lost: "1<tab>2<tab>" gives two parts, not three. Readers therefore have
// to treat the last field as optional.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    return f;
}

// The field order is the file format and must match DecodeIcon. The tip is last because it is the
// field that may be empty.
std::string EncodeIcon(const TrayIcon& t) {
    return std::to_string(t.hwnd) + '\t' + std::to_string(t.id) + '\t' +
           std::to_string(t.callback) + '\t' + std::to_string(t.pid) + '\t' +
           (t.has_icon ? "1" : "0") + '\t' + Clean(t.tip);
}

std::optional<TrayIcon> DecodeIcon(const std::string& line) {
    auto f = Split(line);
    // Five fields are enough, since Split drops an empty tip; fewer means the line is no icon.
    if (f.size() < 5) return std::nullopt;
    TrayIcon t;
    t.hwnd = static_cast<uint32_t>(std::strtoul(f[0].c_str(), nullptr, 10));
    t.id = static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10));
    t.callback = static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 10));
    t.pid = static_cast<uint32_t>(std::strtoul(f[3].c_str(), nullptr, 10));
    t.has_icon = f[4] == "1";
    t.tip = f.size() > 5 ? f[5] : "";
    return t;
}

// Appends one line of kind, tick count and details, the order ReadRecorded expects. Without a
// machine the call is dropped silently, and the API that made it still returns its usual answer.
void Record(std::string_view kind, std::string_view details) {
    if (!CurrentMachine()) return;
    auto file = AutomationFolder() / "recorded";
    FileLock lock(file);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << kind << '\t' << GetTickCount() << '\t' << Clean(details) << '\n';
}

// The automation folder of this process's machine; answers of a process off a machine are
// the defaults.
std::filesystem::path Folder() {
    return CurrentMachine() ? AutomationFolder()
                            : std::filesystem::path("/nonexistent-winsim-machine");
}

std::string Hex(uint64_t v) {
    // The longest result is "0x", 16 digits and the NUL, 19 bytes. 255 gives "0xFF".
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// Returns what the file holds, skipping lines that do not decode. Icons of vanished windows may
// still be among them, as those are dropped only by the next successful change in
// Shell_NotifyIconA.
std::vector<TrayIcon> ReadTrayIcons(const std::filesystem::path& folder) {
    auto file = folder / "tray";
    FileLock lock(file);
    std::vector<TrayIcon> out;
    for (const auto& line : ReadLines(file))
        if (auto t = DecodeIcon(line)) out.push_back(*t);
    return out;
}

std::vector<RecordedCall> ReadRecorded(const std::filesystem::path& folder) {
    auto file = folder / "recorded";
    FileLock lock(file);
    std::vector<RecordedCall> out;
    for (const auto& line : ReadLines(file)) {
        auto f = Split(line);
        // Kind and tick count are required. Details may be missing, because Split drops them when
        // they are empty.
        if (f.size() < 2) continue;
        out.push_back({f[0], static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10)),
                       f.size() > 2 ? f[2] : ""});
    }
    return out;
}

// Reading and rewriting happen under one lock, so two processes setting different names do not
// undo each other's change.
void SetAnswer(const std::filesystem::path& folder, std::string_view name, std::string_view value) {
    auto file = folder / "answers";
    FileLock lock(file);
    std::vector<std::string> kept;
    // The "=" belongs to the prefix, so setting "sound" leaves a line "sound_devices=1" alone.
    std::string prefix = std::string(name) + "=";
    for (const auto& line : ReadLines(file))
        if (line.rfind(prefix, 0) != 0) kept.push_back(line);
    kept.push_back(prefix + Clean(value));
    WriteLines(file, kept);
}

// The value is all that follows the first "=" after the name, so it may hold further "=" signs. A
// name stored with an empty value gives "", not the fallback.
std::string Answer(const std::filesystem::path& folder, std::string_view name,
                   std::string_view fallback) {
    auto file = folder / "answers";
    FileLock lock(file);
    std::string prefix = std::string(name) + "=";
    for (const auto& line : ReadLines(file))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::string(fallback);
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

extern "C" {

WINSIM_API BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    if (!data || !CurrentMachine()) return FALSE;
    // The notification area belongs to the taskbar: without it there is nowhere to add to.
    if (!CurrentMachine()->taskbar) return FALSE;
    // Window handles are kept as 32-bit numbers in the file and widened again for IsWindow.
    uint32_t hwnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data->hWnd));
    auto file = AutomationFolder() / "tray";
    // Held until the function returns, so reading, changing and writing are one step for other
    // processes.
    FileLock lock(file);
    std::vector<TrayIcon> icons;
    // Icons whose window has gone (its program ended without NIM_DELETE) are dropped, as the
    // taskbar drops them.
    for (const auto& line : ReadLines(file))
        if (auto t = DecodeIcon(line);
            t && IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(t->hwnd))))
            icons.push_back(*t);
    // Window and id together name an icon: one window may have several, and two windows may use
    // the same id.
    auto it = std::find_if(icons.begin(), icons.end(),
                           [&](const TrayIcon& t) { return t.hwnd == hwnd && t.id == data->uID; });
    // Only the members flagged in uFlags are taken, so NIM_MODIFY leaves the rest of the icon as
    // it was. The length limit covers a tip that fills szTip without a NUL.
    auto apply = [&](TrayIcon& t) {
        if (data->uFlags & NIF_MESSAGE) t.callback = data->uCallbackMessage;
        if (data->uFlags & NIF_ICON) t.has_icon = data->hIcon != nullptr;
        if (data->uFlags & NIF_TIP)
            t.tip.assign(data->szTip, strnlen(data->szTip, sizeof data->szTip));
    };
    switch (message) {
        case NIM_ADD: {
            // Adding the same window and id twice fails. Returns such as this one leave the file
            // unwritten, so icons dropped above stay in it until a change succeeds.
            if (it != icons.end() || !IsWindow(data->hWnd)) return FALSE;
            TrayIcon t;
            t.hwnd = hwnd;
            t.id = data->uID;
            t.pid = GetCurrentProcessId();
            apply(t);
            icons.push_back(t);
            break;
        }
        case NIM_MODIFY:
            if (it == icons.end()) return FALSE;
            apply(*it);
            break;
        case NIM_DELETE:
            if (it == icons.end()) return FALSE;
            icons.erase(it);
            break;
        case NIM_SETFOCUS:
        case NIM_SETVERSION:
            // Nothing is changed or stored; the answer only tells whether the icon exists.
            return it != icons.end();
        default:
            return FALSE;
    }
    std::vector<std::string> lines;
    for (const auto& t : icons) lines.push_back(EncodeIcon(t));
    WriteLines(file, lines);
    return TRUE;
}

WINSIM_API BOOL WINAPI FlashWindowEx(PFLASHWINFO info) {
    // A structure of another size is refused before anything is recorded.
    if (!info || info->cbSize != sizeof(FLASHWINFO)) return FALSE;
    Record("flash", "hwnd=" + Hex(reinterpret_cast<uintptr_t>(info->hwnd)) +
                        " flags=" + Hex(info->dwFlags) + " count=" + std::to_string(info->uCount) +
                        " timeout=" + std::to_string(info->dwTimeout));
    return FALSE;  // the window was not flashing before
}

WINSIM_API BOOL WINAPI FlashWindow(HWND hwnd, BOOL invert) {
    Record("flash",
           "hwnd=" + Hex(reinterpret_cast<uintptr_t>(hwnd)) + " invert=" + std::to_string(invert));
    return FALSE;
}

WINSIM_API BOOL WINAPI WinHelpA(HWND hwnd, LPCSTR help_file, UINT command, ULONG_PTR data) {
    std::string details = "hwnd=" + Hex(reinterpret_cast<uintptr_t>(hwnd)) +
                          " file=" + (help_file ? help_file : "") + " command=" + Hex(command);
    // For these three commands data points to text; for the others it is recorded as a number.
    if (command == HELP_KEY || command == HELP_PARTIALKEY || command == HELP_COMMAND) {
        if (data) details += " key=" + std::string(reinterpret_cast<const char*>(data));
    } else {
        details += " data=" + Hex(data);
    }
    // HELP_CONTEXTMENU and HELP_WM_HELP point at {control id, help id} pairs ending in a zero
    // control id; the help shown is the pair of the control named by hwnd.
    if ((command == HELP_CONTEXTMENU || command == HELP_WM_HELP) && data) {
        const DWORD* pairs = reinterpret_cast<const DWORD*>(data);
        int control = GetDlgCtrlID(hwnd);
        details += " ids=";
        // Stops at the zero control id or after 64 pairs, which bounds a list without an end mark.
        // With the pairs 10:100 and 11:101 and control id 11 the details get "
        // ids=10:100,11:101*".
        for (int i = 0; i < 64 && pairs[2 * i]; ++i) {
            if (i) details += ",";
            details += std::to_string(pairs[2 * i]) + ":" + std::to_string(pairs[2 * i + 1]);
            if (static_cast<int>(pairs[2 * i]) == control) details += "*";
        }
    }
    Record("help", details);
    return TRUE;
}

WINSIM_API BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
    // A null sound or SND_PURGE means stop. Setting "sound_playing" to 0 lets a following
    // SND_NOSTOP call through.
    if (!sound || (flags & SND_PURGE)) {
        Record("sound", "stop");
        SetAnswer(Folder(), "sound_playing", "0");
        return TRUE;
    }
    // The flags decide what the pointer is, so they are tested before it is read as a string: an
    // image in memory, a number, or a name. SND_ALIAS_ID includes the bit of SND_ALIAS, so the
    // whole mask is compared; testing for any bit would take a named alias for a number.
    std::string name = (flags & SND_MEMORY) ? "<memory>"
                       : (flags & SND_ALIAS_ID) == SND_ALIAS_ID
                           ? Hex(reinterpret_cast<uintptr_t>(sound))
                           : sound;
    if (Answer(Folder(), "sound_devices", "1") == "0") {
        Record("sound", "name=" + name + " flags=" + Hex(flags) + " result=nodevice");
        return FALSE;
    }
    // Playing a sound does not set "sound_playing"; it is an answer given from outside through
    // SetAnswer.
    if ((flags & SND_NOSTOP) && Answer(Folder(), "sound_playing", "0") == "1") {
        Record("sound", "name=" + name + " flags=" + Hex(flags) + " result=busy");
        return FALSE;
    }
    Record("sound", "name=" + name + " flags=" + Hex(flags));
    return TRUE;
}

WINSIM_API BOOL WINAPI sndPlaySoundA(LPCSTR sound, UINT flags) {
    return PlaySoundA(sound, nullptr, flags);
}

// PlaySoundA reads the same answer, so "0" means no devices here and a failed play there. Text
// that is not a number counts as 0.
WINSIM_API UINT WINAPI waveOutGetNumDevs(void) {
    return static_cast<UINT>(
        std::strtoul(Answer(Folder(), "sound_devices", "1").c_str(), nullptr, 10));
}

WINSIM_API BOOL WINAPI MessageBeep(UINT type) {
    Record("beep", "type=" + Hex(type));
    return TRUE;
}

}  // extern "C"
