// The spooler side's printer records and port entries: the two lists, the family test and
// enumeration of the spooler's printers, their LanMan shares and SharedPrinterCount, and the
// re-sync after a "devices" change. Lists are walked and changed under the lock; registry
// reads and calls into other modules happen outside it.
#include "sm_internal.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps the printer records and port entries in line with what the registry says of printers and
// shares. EnumFamilyPrinters fills both lists, and SplOpenPrinter falls back on it when an entry
// is missing; SyncPrinterList compares the listed records with their keys, then looks for keys
// that belong to no record. Work that leaves the lock runs over a snapshot of record pointers,
// each looked up in the list again before use. Entries are reference-counted and can outlive their
// place in the list; records are not, and DeletePrinterRecord frees them at once.
const DWORD kNameSize = 260;
const DWORD kPathSize = 600;

// Walks the links rather than the items, so an empty list needs no special case. The caller holds
// the lock. New items go last, so a search that can match several finds the oldest.
template <typename T>
void Append(T** head, T* item) {
    T** at = head;
    while (*at) at = &(*at)->pNext;
    *at = item;
}

// FALSE means the item was not in the list. Callers free only after TRUE, so of two threads
// deleting the same item just one frees it.
template <typename T>
BOOL Unlink(T** head, T* item) {
    for (T** at = head; *at; at = &(*at)->pNext) {
        if (*at == item) {
            *at = item->pNext;
            item->pNext = NULL;
            return TRUE;
        }
    }
    return FALSE;
}

template <typename T>
BOOL UnlinkLocked(T** head, T* item) {
    SmLock();
    BOOL listed = Unlink(head, item);
    SmUnlock();
    return listed;
}

// A missing text matches nothing, not even another missing one, so a record without a share is
// never found by share name.
BOOL SameText(LPCSTR a, LPCSTR b) {
    return a && b && lstrcmpiA(a, b) == 0;
}

SplPrinterRecord* FindRecordLocked(LPCSTR printer) {
    for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext)
        if (SameText(r->pPrinterName, printer)) return r;
    return NULL;
}

// With no port given, the printer's first entry matches, whatever its port. The caller holds the
// lock.
SplPortEntry* FindEntryLocked(LPCSTR printer, LPCSTR port) {
    for (SplPortEntry* e = g_sm.entries; e; e = e->pNext)
        if (SameText(e->pPrinterName, printer) && (!port || SameText(e->pPortName, port))) return e;
    return NULL;
}

void FreeRecord(SplPrinterRecord* r) {
    SmFree(r->pPrinterName);
    SmFree(r->pPort);
    SmFree(r->pWatchPort);
    SmFree(r->pShareName);
    SmFree(r);
}

// Reads a text value of at most kNameSize bytes, terminated.
BOOL ReadTextValue(HKEY key, LPCSTR value, LPSTR out) {
    // A value longer than the buffer makes the query fail, so it is refused rather than cut.
    DWORD cb = kNameSize;
    if (RegQueryValueExA(key, value, NULL, NULL, reinterpret_cast<LPBYTE>(out), &cb) !=
        ERROR_SUCCESS)
        return FALSE;
    // Registry text may lack its terminating zero. With cb = 5 the zero goes to out[5]; a value
    // that fills all 260 bytes loses its last byte to it.
    out[cb < kNameSize ? cb : kNameSize - 1] = '\0';
    return TRUE;
}

// A value of another size than a DWORD counts as unreadable.
BOOL ReadStatusWord(HKEY key, DWORD* status) {
    DWORD cb = sizeof *status;
    return RegQueryValueExA(key, "Status", NULL, NULL, reinterpret_cast<LPBYTE>(status), &cb) ==
               ERROR_SUCCESS &&
           cb == sizeof *status;
}

BOOL OpenSpoolerPrinterKey(LPCSTR keyName, HKEY* key) {
    char path[kPathSize];
    int n = std::snprintf(path, sizeof path, "%s\\%s", kSpoolerPrintersKey, keyName);
    // snprintf returns the length it needed, so a path that was cut is caught here and no key with
    // a shortened name is opened.
    if (n <= 0 || static_cast<DWORD>(n) >= sizeof path) return FALSE;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key);
    // Only this error gets a second attempt, once, after 10 ms; any other result stands.
    if (rc == ERROR_INVALID_HANDLE) {
        Sleep(10);
        rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key);
    }
    return rc == ERROR_SUCCESS;
}

// The records as they are now, each to be looked at outside the lock; freed with SmFree.
SplPrinterRecord** SnapshotRecords(DWORD* count) {
    SmLock();
    DWORD n = 0;
    for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext) ++n;
    // At least one slot is allocated, so an empty list still gives a block and none means the
    // allocation failed. The count is then 0 and callers' loops do nothing.
    SplPrinterRecord** all =
        static_cast<SplPrinterRecord**>(SmAlloc((n ? n : 1) * sizeof(SplPrinterRecord*)));
    DWORD i = 0;
    if (all)
        for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext) all[i++] = r;
    SmUnlock();
    *count = all ? n : 0;
    return all;
}

// Compares the pointer without reading through it, so it can be asked about a record that was
// freed after the snapshot was taken.
BOOL IsListedRecord(SplPrinterRecord* record) {
    SmLock();
    BOOL listed = FALSE;
    for (SplPrinterRecord* r = g_sm.printers; r && !listed; r = r->pNext) listed = r == record;
    SmUnlock();
    return listed;
}

// Sends the entry's copy to the domain's mailslots for the share, in push mode only.
void SendStatusToShare(SplPrinterRecord* record, LPCSTR share) {
    // Without push mode or a share there is nobody to send to; a record whose watched port has no
    // entry has no status to send either.
    if (!record->dwPushMode || !share) return;
    SplPortEntry* entry = FindRecordEntry(record);
    if (!entry) return;
    SendCopyToClient(entry, "*", share, FirstClientKindOf(record->pPrinterName));
}

void TellShareGone(SplPrinterRecord* record, LPCSTR share) {
    if (record->dwPushMode && share)
        SendShortToDomain(share, FirstClientKindOf(record->pPrinterName),
                          SHORT_STATUS_NO_CONNECTION);
}

}  // namespace

// ---- entries: flags and references ---------------------------------------------------------

BOOL SmEntryTest(SplPortEntry* entry, LONG flag) {
    // TRUE when at least one of the bits in flag is set.
    return (entry->lFlags & flag) != 0;
}

// Repeats the exchange until no other thread changed the flags in between, so bits set at the same
// time are kept. With flags 1 and flag 4, another thread setting 2 makes the first exchange fail;
// the second stores 7.
void SmEntrySet(SplPortEntry* entry, LONG flag) {
    LONG old;
    do old = entry->lFlags;
    while (InterlockedCompareExchange(&entry->lFlags, old | flag, old) != old);
}

void SmEntryClear(SplPortEntry* entry, LONG flag) {
    LONG old;
    do old = entry->lFlags;
    while (InterlockedCompareExchange(&entry->lFlags, old & ~flag, old) != old);
}

// Works as a claim: of several threads trying the same clear flag, exactly one gets TRUE. It is
// FALSE as soon as one of the bits is already set, and then nothing changes.
BOOL SmEntryTrySet(SplPortEntry* entry, LONG flag) {
    for (;;) {
        LONG old = entry->lFlags;
        if (old & flag) return FALSE;
        if (InterlockedCompareExchange(&entry->lFlags, old | flag, old) == old) return TRUE;
    }
}

void SmAddRefEntry(SplPortEntry* entry) {
    InterlockedIncrement(&entry->lRefs);
}

// Drops one reference, and the last one closes the printer handle and frees the status copy, the
// names and the entry. SnapshotEntries takes a reference for each entry it lists, so these stay
// valid while a port is being closed outside the lock.
void SmReleaseEntry(SplPortEntry* entry) {
    if (!entry || InterlockedDecrement(&entry->lRefs) != 0) return;
    if (entry->hPrinter) SmClosePrinterHandle(entry->hPrinter);
    SmReleaseStatusCopy(entry->pStatus);
    SmFree(entry->pPrinterName);
    SmFree(entry->pPortName);
    SmFree(entry);
}

// ---- the two lists -------------------------------------------------------------------------

SplPrinterRecord* FindPrinterRecord(LPCSTR printer) {
    if (!printer) return NULL;
    SmLock();
    SplPrinterRecord* r = FindRecordLocked(printer);
    SmUnlock();
    return r;
}

SplPrinterRecord* FirstPrinterRecord(void) {
    SmLock();
    SplPrinterRecord* r = g_sm.printers;
    SmUnlock();
    return r;
}

SplPrinterRecord* FindPrinterRecordByShare(LPCSTR share) {
    if (!share) return NULL;
    SmLock();
    SplPrinterRecord* found = NULL;
    for (SplPrinterRecord* r = g_sm.printers; r && !found; r = r->pNext)
        if (SameText(r->pShareName, share)) found = r;
    SmUnlock();
    return found;
}

// The share name wins. If printer "A" is shared as "B" and another printer is named "B", asking
// for "B" gives the record of "A".
SplPrinterRecord* FindPrinterRecordByShareOrName(LPCSTR name) {
    SplPrinterRecord* r = FindPrinterRecordByShare(name);
    return r ? r : FindPrinterRecord(name);
}

// Returns the existing record when the printer has one, even if its port differs; the port given
// here is used only for a new record.
SplPrinterRecord* EnsurePrinterRecord(LPCSTR printer, LPCSTR port) {
    if (!printer || !port) return NULL;
    SplPrinterRecord* found = FindPrinterRecord(printer);
    if (found) return found;
    SplPrinterRecord* r = static_cast<SplPrinterRecord*>(SmAlloc(sizeof(SplPrinterRecord)));
    if (!r) return NULL;
    r->pPrinterName = SmStrDup(printer);
    r->pPort = SmStrDup(port);
    r->pWatchPort = SmStrDup(port);
    if (!r->pPrinterName || !r->pPort || !r->pWatchPort) {
        FreeRecord(r);
        return NULL;
    }
    // The new record is not in the list yet, so no other thread sees it while the registry is read
    // and written outside the lock.
    ReadPushMode(r);
    CreatePrinterRegistryDefaults(r);
    SmLock();
    found = FindRecordLocked(printer);  // another thread may have made it meanwhile
    if (!found) Append(&g_sm.printers, r);
    SmUnlock();
    // The other thread's record wins and this one is thrown away, so a printer never gets two
    // records from a race here.
    if (found) {
        FreeRecord(r);
        return found;
    }
    return r;
}

// SharedPrinterCount is not changed here, so the share of a record that still has one must be
// counted down separately.
BOOL DeletePrinterRecord(SplPrinterRecord* record) {
    if (!UnlinkLocked(&g_sm.printers, record)) return FALSE;
    FreeRecord(record);
    return TRUE;
}

SplPortEntry* FindPortEntry(LPCSTR printer, LPCSTR port) {
    if (!printer || !port) return NULL;
    SmLock();
    SplPortEntry* e = FindEntryLocked(printer, port);
    SmUnlock();
    return e;
}

SplPortEntry* FindFirstPortEntry(LPCSTR printer) {
    if (!printer) return NULL;
    SmLock();
    SplPortEntry* e = FindEntryLocked(printer, NULL);
    SmUnlock();
    return e;
}

// The lock covers both reading pWatchPort and the search, so the text cannot be replaced under the
// lock between the two.
SplPortEntry* FindRecordEntry(SplPrinterRecord* record) {
    if (!record) return NULL;
    SmLock();
    SplPortEntry* e =
        record->pWatchPort ? FindEntryLocked(record->pPrinterName, record->pWatchPort) : NULL;
    SmUnlock();
    return e;
}

// Searching and appending happen under one lock, so two threads cannot both add the same pair.
// Unlike a printer record, an entry needs no registry access to be made.
SplPortEntry* EnsurePortEntry(LPCSTR printer, LPCSTR port) {
    if (!printer || !port) return NULL;
    SmLock();
    SplPortEntry* e = FindEntryLocked(printer, port);
    if (!e) {
        e = static_cast<SplPortEntry*>(SmAlloc(sizeof(SplPortEntry)));
        if (e) {
            e->dwSignature = kSplPortEntrySignature;
            // This first reference belongs to the list; DeletePortEntry gives it up.
            e->lRefs = 1;
            e->pPrinterName = SmStrDup(printer);
            e->pPortName = SmStrDup(port);
            if (e->pPrinterName && e->pPortName) {
                Append(&g_sm.entries, e);
            } else {
                // The only reference is this one, so releasing it frees whichever name was copied.
                // The block is zero-filled, so there is no printer handle to close.
                SmReleaseEntry(e);
                e = NULL;
            }
        }
    }
    SmUnlock();
    return e;
}

BOOL DeletePortEntry(SplPortEntry* entry) {
    // An entry no longer in the list has already lost the list's reference; returning here keeps a
    // second call from dropping one that another thread holds.
    if (!UnlinkLocked(&g_sm.entries, entry)) return FALSE;
    // A status callback still working on the entry holds a reference; the last one frees it.
    SmReleaseEntry(entry);
    return TRUE;
}

// ---- shares and SharedPrinterCount ---------------------------------------------------------

void SmApplyShareStep(int step, BOOL atTerminate) {
    if (step > 0) {
        // The start event is set only on the step from 0 to 1; going from 1 to 2 shared printers
        // signals nothing.
        if (InterlockedIncrement(&g_sm.sharedPrinterCount) == 1 && g_sm.rpcRunning &&
            g_sm.hEventStart)
            SetEvent(g_sm.hEventStart);
    } else if (step < 0) {
        // Only the last shared printer's removal at the end tells the server to stop listening.
        if (InterlockedDecrement(&g_sm.sharedPrinterCount) == 0 && atTerminate && g_sm.rpcRunning &&
            g_sm.hEventStop)
            SetEvent(g_sm.hEventStop);
    }
}

// The record takes its own copy, and a share of none removes the present one. Going from none to
// "A" adds 1 to the count, "A" to "B" leaves it, and "A" to none takes 1 off.
BOOL SetPrinterShare(SplPrinterRecord* record, LPCSTR share) {
    if (!record) return FALSE;
    LPSTR copy = share ? SmStrDup(share) : NULL;
    // Failing before anything is changed keeps the old share and the count in agreement.
    if (share && !copy) return FALSE;
    SmLock();
    LPSTR old = record->pShareName;
    record->pShareName = copy;
    SmUnlock();
    SmApplyShareStep(ShareCountStep(old != NULL, copy != NULL), FALSE);
    // The old text is freed only after the record points to the new one, so a reader holding the
    // lock never meets a freed name.
    SmFree(old);
    return TRUE;
}

BOOL FindShareOfPrinter(LPCSTR printer, LPSTR* place) {
    if (!place) return FALSE;
    // The old text is freed first, so *place must be none or a block from SmAlloc on entry. The
    // caller frees what is returned.
    SmFree(*place);
    *place = NULL;
    if (!printer) return FALSE;
    HKEY shares;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLanManSharesKey, 0, KEY_READ, &shares) != ERROR_SUCCESS)
        return FALSE;
    BOOL found = FALSE;
    char share[kNameSize];
    for (DWORD i = 0; !found; ++i) {
        // The call overwrites the size with the name's length, so it is set again for each share.
        DWORD cch = sizeof share;
        if (RegEnumKeyExA(shares, i, share, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        char path[kSharePathSize];
        if (!GetSharePath(share, path)) break;
        if (lstrcmpiA(path, printer) == 0) {
            *place = SmStrDup(share);
            found = *place != NULL;
        }
    }
    RegCloseKey(shares);
    return found;
}

// Compares the share found now with the one in the record. A new share is stored and sent the
// status; for a changed one, clients of the old name first hear that the connection is gone; for a
// removed one they hear only that. An unchanged share sends nothing.
BOOL UpdatePrinterShare(SplPrinterRecord* record) {
    if (!record) return FALSE;
    LPSTR found = NULL;
    FindShareOfPrinter(record->pPrinterName, &found);
    SmLock();
    // A copy is needed because SetPrinterShare frees the record's own text, while the old name is
    // still used for comparing and messages.
    LPSTR had = SmStrDup(record->pShareName);
    SmUnlock();
    if (found && !had) {
        SetPrinterShare(record, found);
        SendStatusToShare(record, found);
    } else if (found && lstrcmpiA(found, had) != 0) {
        TellShareGone(record, had);
        SetPrinterShare(record, found);
        SendStatusToShare(record, found);
    } else if (!found && had) {
        TellShareGone(record, had);
        SetPrinterShare(record, NULL);
    }
    SmFree(found);
    SmFree(had);
    return TRUE;
}

// Emptying every share and setting the count to 0 under one lock makes each later find a step from
// none to some. With three printers of which two are shared, the count goes 0, 1, 2. In push mode
// those shares are also sent the status again.
void ClearAllSharesAndRecount(void) {
    SmLock();
    for (SplPrinterRecord* r = g_sm.printers; r; r = r->pNext) {
        SmFree(r->pShareName);
        r->pShareName = NULL;
    }
    InterlockedExchange(&g_sm.sharedPrinterCount, 0);
    SmUnlock();
    DWORD count = 0;
    SplPrinterRecord** all = SnapshotRecords(&count);
    for (DWORD i = 0; i < count; ++i)
        if (IsListedRecord(all[i])) UpdatePrinterShare(all[i]);
    SmFree(all);
}

void UpdateEveryPrinterShare(void) {
    DWORD count = 0;
    SplPrinterRecord** all = SnapshotRecords(&count);
    for (DWORD i = 0; i < count; ++i)
        if (IsListedRecord(all[i])) UpdatePrinterShare(all[i]);
    SmFree(all);
}

// Also TRUE when the record already existed or the printer has no share; FALSE only when no record
// could be had.
BOOL AddPrinterRecord(LPCSTR printer, LPCSTR port) {
    SplPrinterRecord* record = EnsurePrinterRecord(printer, port);
    if (!record) return FALSE;
    LPSTR share = NULL;
    if (FindShareOfPrinter(printer, &share)) SetPrinterShare(record, share);
    SmFree(share);
    return TRUE;
}

// ---- the spooler's printers ----------------------------------------------------------------

BOOL IsFamilyPrinter(LPCSTR printerKeyName) {
    HKEY key;
    if (!printerKeyName || !OpenSpoolerPrinterKey(printerKeyName, &key)) return FALSE;
    char driver[kNameSize];
    BOOL read = ReadTextValue(key, "Printer Driver", driver);
    RegCloseKey(key);
    if (!read) return FALSE;
    char path[kPathSize];
    // The two parts are joined without a separator, so kSpoolerDriversKey has to end with one.
    int n = std::snprintf(path, sizeof path, "%s%s", kSpoolerDriversKey, driver);
    if (n <= 0 || static_cast<DWORD>(n) >= sizeof path) return FALSE;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    char monitor[kNameSize];
    read = ReadTextValue(key, "Monitor", monitor);
    RegCloseKey(key);
    return read && std::strcmp(monitor, kFamilyMonitorName) == 0;
}

namespace {

// The next local printer of the family under the spooler's printer key, from *index on
// (keyName holds kNameSize bytes); FALSE at the end of the keys. A key with "," is a
// connection to another computer's printer.
BOOL NextFamilyPrinterKey(HKEY printers, DWORD* index, LPSTR keyName) {
    for (;; ++*index) {
        DWORD cch = kNameSize;
        if (RegEnumKeyExA(printers, *index, keyName, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            return FALSE;
        if (!std::strchr(keyName, ',') && IsFamilyPrinter(keyName)) {
            // The index moves past the key being returned, so the next call goes on behind it.
            // Callers' loops therefore have no step of their own.
            ++*index;
            return TRUE;
        }
    }
}

}  // namespace

// Adds what is missing and refreshes shares but removes nothing. TRUE means the printers key could
// be opened, not that every printer was taken.
BOOL EnumFamilyPrinters(void) {
    HKEY printers;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSpoolerPrintersKey, 0, KEY_READ, &printers) !=
        ERROR_SUCCESS)
        return FALSE;
    char keyName[kNameSize];
    for (DWORD i = 0; NextFamilyPrinterKey(printers, &i, keyName);) {
        HKEY key;
        if (!OpenSpoolerPrinterKey(keyName, &key)) continue;
        DWORD status = 0;
        char port[kNameSize], name[kNameSize];
        // The tests run left to right, so port and name are filled only when all of them succeed;
        // a printer about to be deleted is passed over.
        BOOL usable = ReadStatusWord(key, &status) && !(status & kSpoolerPendingDeletion) &&
                      ReadTextValue(key, "Port", port) && ReadTextValue(key, "Name", name);
        RegCloseKey(key);
        if (!usable) continue;
        SplPrinterRecord* record = EnsurePrinterRecord(name, port);
        if (!record || !EnsurePortEntry(name, port)) break;
        LPSTR share = NULL;
        FindShareOfPrinter(keyName, &share);
        // When no share was found this passes none, which also clears a share the record still had
        // and counts it down.
        SetPrinterShare(record, share);
        SmFree(share);
    }
    RegCloseKey(printers);
    return TRUE;
}

namespace {

// What the spooler's registry says of one record now.
enum RecordState { RECORD_SAME, RECORD_VANISHED, RECORD_UNREADABLE };

// Applies a changed port or name to the record at once. A missing key or one pending deletion is
// reported as vanished; a key that opens but lacks a value is unreadable, so a half-written key is
// not taken for a deleted printer.
RecordState CheckRecordAgainstSpooler(SplPrinterRecord* record, DWORD clientKind) {
    char keyName[kNameSize];
    HKEY key;
    if (!PrinterKeyName(record->pPrinterName, keyName, sizeof keyName) ||
        !OpenSpoolerPrinterKey(keyName, &key))
        return RECORD_VANISHED;
    DWORD status = 0;
    char port[kNameSize], name[kNameSize];
    BOOL read = ReadStatusWord(key, &status);
    if (read && (status & kSpoolerPendingDeletion)) {
        RegCloseKey(key);
        return RECORD_VANISHED;
    }
    read = read && ReadTextValue(key, "Port", port) && ReadTextValue(key, "Name", name);
    RegCloseKey(key);
    if (!read) return RECORD_UNREADABLE;
    if (lstrcmpiA(port, record->pPort) != 0) ChangePrinterPort(record, port);
    // Names are compared with case here, unlike ports, so a change from "Laser" to "LASER" is
    // carried out as a rename.
    if (std::strcmp(name, record->pPrinterName) != 0) RenamePrinter(record, name, clientKind);
    return RECORD_SAME;
}

// Records hold printer names, while the spooler's keys have "," in place of "\", so each name is
// converted before comparing.
BOOL IsKnownPrinterKey(LPCSTR keyName) {
    SmLock();
    BOOL known = FALSE;
    char ownKey[kNameSize];
    for (SplPrinterRecord* r = g_sm.printers; r && !known; r = r->pNext)
        known = PrinterKeyName(r->pPrinterName, ownKey, sizeof ownKey) &&
                lstrcmpiA(ownKey, keyName) == 0;
    SmUnlock();
    return known;
}

}  // namespace

// Handles renamed, new and deleted printers in two passes. A renamed printer appears as a record
// without its key plus a key without a record: if "A" is gone and "B" is new, the record of "A"
// becomes "B". FALSE means a key could not be read and the pass stopped early.
BOOL SyncPrinterList(DWORD clientKind) {
    SplPrinterRecord* vanished = NULL;
    DWORD count = 0;
    SplPrinterRecord** all = SnapshotRecords(&count);
    for (DWORD i = 0; i < count; ++i) {
        // Earlier rounds and other threads may have removed records since the snapshot, so each is
        // looked up before it is read.
        if (!IsListedRecord(all[i])) continue;
        RecordState state = CheckRecordAgainstSpooler(all[i], clientKind);
        if (state == RECORD_UNREADABLE) {
            SmFree(all);
            return FALSE;
        }
        if (state == RECORD_VANISHED) vanished = all[i];
    }
    SmFree(all);

    HKEY printers;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSpoolerPrintersKey, 0, KEY_READ, &printers) ==
        ERROR_SUCCESS) {
        char keyName[kNameSize];
        for (DWORD i = 0; NextFamilyPrinterKey(printers, &i, keyName);) {
            HKEY key;
            if (!OpenSpoolerPrinterKey(keyName, &key)) {
                RegCloseKey(printers);
                return FALSE;
            }
            DWORD status = 0;
            // A key pending deletion is not offered as a new printer, or the first pass would drop
            // the record and this one would add it again.
            BOOL pending = ReadStatusWord(key, &status) && (status & kSpoolerPendingDeletion);
            char name[kNameSize], port[kNameSize];
            BOOL ok = TRUE;
            if (!pending && !IsKnownPrinterKey(keyName)) {
                ok = ReadTextValue(key, "Name", name);
                if (ok && vanished) {
                    RenamePrinter(vanished, name, clientKind);
                    // Only one new key can take over the vanished record; further new keys become
                    // printers of their own.
                    vanished = NULL;
                } else if (ok) {
                    ok = ReadTextValue(key, "Port", port);
                    if (ok && AddPrinterRecord(name, port)) EnsurePortEntry(name, port);
                }
            }
            RegCloseKey(key);
            if (!ok) {
                RegCloseKey(printers);
                return FALSE;
            }
        }
        RegCloseKey(printers);
    }
    // This waits until all keys were seen, because the new name of a renamed printer may be the
    // last one. Still unclaimed, the printer counts as deleted.
    if (vanished) RemovePrinter(vanished);
    return TRUE;
}

// Reads the port from the spooler's key rather than from the record. The caller frees the text;
// none means the key or value could not be read or memory ran out.
LPSTR PortOfPrinter(LPCSTR printer) {
    char keyName[kNameSize];
    HKEY key;
    if (!printer || !PrinterKeyName(printer, keyName, sizeof keyName) ||
        !OpenSpoolerPrinterKey(keyName, &key))
        return NULL;
    DWORD cb = 0;
    LPSTR port = NULL;
    if (RegQueryValueExA(key, "Port", NULL, NULL, NULL, &cb) == ERROR_SUCCESS && cb) {
        // The extra zero-filled byte terminates a value that was stored without its zero. If the
        // value grows between the two queries, the second fails and none is returned.
        port = static_cast<LPSTR>(SmAlloc(cb + 1));
        if (port && RegQueryValueExA(key, "Port", NULL, NULL, reinterpret_cast<LPBYTE>(port),
                                     &cb) != ERROR_SUCCESS) {
            SmFree(port);
            port = NULL;
        }
    }
    RegCloseKey(key);
    if (port) {
        // Only the part before the first semicolon is kept: "LPT1:;x" becomes "LPT1:".
        LPSTR semicolon = std::strchr(port, ';');
        if (semicolon) *semicolon = '\0';
    }
    return port;
}
