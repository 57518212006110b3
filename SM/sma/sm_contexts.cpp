// The list of PswPrinterContext: in a status window or the launcher the printers it opened;
// in the spooler process one context per printer and client kind, which names the mailslots
// a status goes to. The spooler side's threads share the list, so it is changed under the
// lock; lookups compare names without regard to case and return the first match.
#include "sm_internal.h"

namespace {

BOOL Matches(PswPrinterContext* c, LPCSTR printer, LPCSTR port, const DWORD* kind) {
    if (!printer || lstrcmpiA(c->pPrinterName, printer) != 0) return FALSE;
    if (port && (!c->pPortName || lstrcmpiA(c->pPortName, port) != 0)) return FALSE;
    return !kind || c->dwClientKind == *kind;
}

PswPrinterContext* FindFrom(PswPrinterContext* from, LPCSTR printer, LPCSTR port,
                            const DWORD* kind) {
    SmLock();
    PswPrinterContext* c = from;
    while (c && !Matches(c, printer, port, kind)) c = c->pNext;
    SmUnlock();
    return c;
}

void FreeContext(PswPrinterContext* c) {
    SmFree(c->pPrinterName);
    SmFree(c->pPortName);
    SmFree(c->pServerName);
    SmFree(c->pShareName);
    SmFree(c->pPrinterCopy);
    SmFree(c);
}

}  // namespace

PswPrinterContext* FindPswContext(LPCSTR printer) {
    return FindFrom(g_sm.contexts, printer, NULL, NULL);
}

PswPrinterContext* FindPswContextByKind(LPCSTR printer, DWORD kind) {
    return FindFrom(g_sm.contexts, printer, NULL, &kind);
}

PswPrinterContext* FindPswContextByPort(LPCSTR printer, LPCSTR port) {
    return port ? FindFrom(g_sm.contexts, printer, port, NULL) : NULL;
}

PswPrinterContext* FindPswContextFrom(PswPrinterContext* from, LPCSTR printer, LPCSTR port) {
    return port ? FindFrom(from, printer, port, NULL) : NULL;
}

PswPrinterContext* FindPswContextByPortKind(LPCSTR printer, LPCSTR port, DWORD kind) {
    return port ? FindFrom(g_sm.contexts, printer, port, &kind) : NULL;
}

PswPrinterContext* CreatePswContext(LPCSTR printer, LPCSTR port, DWORD clientKind) {
    if (!printer) return NULL;
    // The whole replacement is one step under the lock. An older context of the printer and
    // kind is replaced only when nobody holds it: one still open, or with threads running,
    // stays listed and the new one goes behind it.
    SmLock();
    PswPrinterContext* older = FindPswContextByKind(printer, clientKind);
    if (older && !older->bOpen && !older->hReaderThread && !older->hPollThread)
        DeletePswContext(older);
    PswPrinterContext* c = static_cast<PswPrinterContext*>(SmAlloc(sizeof(PswPrinterContext)));
    if (c) {
        c->dwSignature = kPswContextSignature;
        c->pPrinterName = SmStrDup(printer);
        c->pPrinterCopy = SmStrDup(printer);
        c->dwClientKind = clientKind;
        c->dwRefCount = 1;
        c->pPortName = port ? SmStrDup(port) : PortOfPrinter(printer);
        if (!c->pPrinterName || !c->pPrinterCopy || (port && !c->pPortName)) {
            FreeContext(c);
            c = NULL;
        }
    }
    if (c) {
        ReadPrinterOptions(c);
        PswPrinterContext** at = &g_sm.contexts;
        while (*at) at = &(*at)->pNext;
        *at = c;
    }
    SmUnlock();
    return c;
}

BOOL DeletePswContext(PswPrinterContext* context) {
    if (!context) return FALSE;
    SmLock();
    BOOL listed = FALSE;
    for (PswPrinterContext** at = &g_sm.contexts; *at; at = &(*at)->pNext) {
        if (*at == context) {
            *at = context->pNext;
            listed = TRUE;
            break;
        }
    }
    SmUnlock();
    if (listed) FreeContext(context);
    return listed;
}

PswPrinterContext* TakeClientContext(LPCSTR printer, LPCSTR port, DWORD kind) {
    PswPrinterContext* c = FindPswContextByKind(printer, kind);
    return c ? c : CreatePswContext(printer, port, kind);
}

DWORD FirstClientKindOf(LPCSTR printer) {
    SmLock();
    PswPrinterContext* c = FindPswContext(printer);
    DWORD kind = c ? c->dwClientKind : 0;
    SmUnlock();
    return kind;
}
