// Sounds of the status window: the wave files of the "SOUND" key, read once into four slots,
// the decision whether a status's pending event plays, and a retry thread for a sound device
// that is busy. The retry thread gets the path as a global atom, the only thing it shares with
// the user-interface thread.
#include <cstring>

#include "sw.h"

static const char* const kSoundKey = "Software\\Kavro\\ZQR4W\\SOUND";
static const DWORD kSoundNameSize = 260;
static const DWORD kSoundDataSize = 260;
static const DWORD kSoundRetries = 10;
static const DWORD kSoundRetryMs = 500;
static const SIZE_T kSoundRetryStack = 16 * 1024;

typedef struct SoundEventRow {
    const char* name;
    DWORD eventClass;
} SoundEventRow;

static const SoundEventRow kSoundEvents[] = {
    {"PrintComplete", SW_SOUND_JOB},
    {"PrintDelete", SW_SOUND_JOB},
    {"PrinterError", SW_SOUND_ERROR},
    {"PrinterServiceError", SW_SOUND_ERROR},
};

// The window's slots, read at window creation and again on demand when that failed.
static SoundSlots g_slots;

static const SoundEventRow* FindSoundEvent(LPCSTR name) {
    for (const SoundEventRow& row : kSoundEvents)
        if (lstrcmpiA(row.name, name) == 0) return &row;
    return NULL;
}

// A heap copy of count bytes with a zero after them.
static char* CopyBytes(const char* bytes, DWORD count) {
    char* copy = static_cast<char*>(StatusAlloc(count + 1));
    if (copy) std::memcpy(copy, bytes, count);
    return copy;
}

BOOL ReadSoundSlots(SoundSlots* slots) {
    if (!slots) return FALSE;
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSoundKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    for (DWORD index = 0; slots->count < kSoundSlotCount; ++index) {
        char name[kSoundNameSize];
        BYTE data[kSoundDataSize];
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        // The end, or a value whose name or data does not fit, ends the list.
        if (RegEnumValueA(key, index, name, &nameSize, NULL, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        name[nameSize < sizeof name ? nameSize : sizeof name - 1] = '\0';
        const SoundEventRow* event = FindSoundEvent(name);
        if (!event) continue;
        SoundSlot& slot = slots->slot[slots->count];
        slot.eventClass = event->eventClass;
        slot.name = CopyBytes(name, static_cast<DWORD>(std::strlen(name)));
        // The data need not end with its zero; the copy always does.
        slot.path = CopyBytes(reinterpret_cast<const char*>(data), dataSize);
        if (!slot.name || !slot.path) {
            StatusFree(slot.name);
            StatusFree(slot.path);
            slot = SoundSlot{};
            continue;
        }
        ++slots->count;
    }
    RegCloseKey(key);
    slots->loaded = TRUE;
    return TRUE;
}

void ReleaseSoundSlots(SoundSlots* slots) {
    if (!slots) return;
    for (DWORD i = 0; i < slots->count; ++i) {
        StatusFree(slots->slot[i].name);
        StatusFree(slots->slot[i].path);
    }
    *slots = SoundSlots{};
}

BOOL LoadSoundSlots() {
    ReleaseSoundSlots(&g_slots);
    return ReadSoundSlots(&g_slots);
}

void FreeSoundSlots() {
    ReleaseSoundSlots(&g_slots);
}

DWORD WINAPI SoundRetryThread(LPVOID parameter) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(parameter));
    char path[256] = "";
    if (GlobalGetAtomNameA(atom, path, sizeof path)) {
        for (DWORD attempt = 0; attempt < kSoundRetries; ++attempt) {
            Sleep(kSoundRetryMs);
            if (PlaySoundA(path, NULL, kSoundFlags)) break;
        }
    }
    GlobalDeleteAtom(atom);
    return 0;
}

BOOL PlaySoundEvent(const SoundSlots* slots, LPCSTR event, DWORD flags) {
    if (!g_sw.waveDevices || !slots || !slots->count || !event) return TRUE;
    const SoundSlot* found = NULL;
    for (DWORD i = 0; i < slots->count && !found; ++i)
        if (lstrcmpiA(slots->slot[i].name, event) == 0) found = &slots->slot[i];
    if (!found || !found->path || !found->path[0]) return TRUE;
    if (g_sw.soundMessage == 1 ? found->eventClass != SW_SOUND_ERROR : g_sw.soundMessage != 0)
        return TRUE;
    if (PlaySoundA(found->path, NULL, flags | SND_ASYNC)) return TRUE;
    // The device is busy: a thread tries again. A path that makes no atom, or a thread that
    // does not start, drops the retry and leaves no atom behind.
    ATOM atom = GlobalAddAtomA(found->path);
    if (!atom) return TRUE;
    DWORD id = 0;
    HANDLE thread = CreateThread(NULL, kSoundRetryStack, SoundRetryThread,
                                 reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(atom)), 0, &id);
    if (!thread) {
        GlobalDeleteAtom(atom);
        return TRUE;
    }
    CloseHandle(thread);
    return TRUE;
}

BOOL SoundEventPlays(const PrinterStatusRecord* record, BOOL tabJob, DWORD displayCode,
                     DWORD previousCode) {
    if (record && record->CurrentJob.dwJobStatus != JOB_ITEM_NONE)
        return !((IsErrorStatus(displayCode) || IsAttentionStatus(displayCode)) && !tabJob);
    // No repeat of the same error while no job runs, whatever else the record says.
    return !(IsErrorStatus(displayCode) && displayCode == previousCode);
}

void CheckSoundEvent(DWORD previousCode) {
    if (!g_slots.loaded) LoadSoundSlots();
    const char* event = g_sw.pendingSound;
    if (!event) return;
    std::optional<PrinterStatusRecordView> kept = KeptRecord();
    if (SoundEventPlays(kept ? &kept->Fixed() : NULL, GetCurrentJob() != NULL, g_sw.display.code,
                        previousCode))
        PlaySoundEvent(&g_slots, event, kSoundFlags);
    g_sw.pendingSound = NULL;
}
