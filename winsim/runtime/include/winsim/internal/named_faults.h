// Fault injection by name, machine-wide and seen by every process of the machine at its next
// call: a name in <machine>/run/named-faults.ini makes one call fail with the error given.
//     printer-open Printer 1=5      OpenPrinterA of the printer (a queue that cannot be opened)
//     printer-driver Printer 2=1797 GetPrinterDriverA on a handle of it (damaged driver files)
//     object-open Some Mutex=2      OpenMutexA, OpenEventA, ... of the kernel object, which
//                                   may exist (an object made between a look and a create)
//     printer-start-doc P=5         StartDocPrinterA on a handle of the printer, and likewise
//     printer-start-page, printer-write, printer-end-page, printer-end-doc
//                                   StartPagePrinter, WritePrinter, EndPagePrinter, EndDocPrinter
//     printer-write-short P=100     WritePrinter takes at most that many bytes a call and
//                                   succeeds (a short write)
//     printer-start-doc-delay P=500 StartDocPrinterA waits that many milliseconds first (a
//                                   print held up in the spooler)
//     printer-delete P=5            DeletePrinter on a handle of the printer, and
//                                   DeletePrinterConnectionA of a connection of that name
//     share-delete S=2310           SVRAPI's NetShareDel of the share (a share that the
//                                   server service will not give up)
//     firewall-remove C:\WINDOWS\system32\P.exe=5
//                                   Windows Firewall's Remove of that authorised program
//                                   fails (HRESULT_FROM_WIN32 of the error) and keeps it
// Printer names compare without case in the machine's code page, object names exactly.
#pragma once

#include <cstdint>
#include <string_view>

namespace winsim {

enum class NamedFaultKind {
    PrinterOpen,
    PrinterDriver,
    ObjectOpen,
    PrinterStartDoc,
    PrinterStartPage,
    PrinterWrite,
    PrinterEndPage,
    PrinterEndDoc,
    PrinterWriteShort,
    PrinterStartDocDelay,
    PrinterDelete,
    ShareDelete,
    FirewallRemove,
};
// The kind a word of the file (and of `winsim fault`) names; false for another word.
bool NamedFaultKindOf(std::string_view word, NamedFaultKind* kind);
bool ArmNamedFault(NamedFaultKind kind, std::string_view name, uint32_t error);
void ClearNamedFaults();
// The error (or the bytes, or the milliseconds) armed for the name, or 0.
uint32_t NamedFault(NamedFaultKind kind, std::string_view name);

}  // namespace winsim
