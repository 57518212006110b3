// Printer fault injection, machine-wide and seen by every process of the machine at its next
// spooler call: a printer named in <machine>/run/printer-faults.ini fails OpenPrinterA, or
// GetPrinterDriverA on a handle opened on it, with the error given, as a printer whose queue
// cannot be opened or whose driver files are damaged does. One fault a line:
//     open Printer 1=5
//     driver Printer 2=1797
// Names compare without case, in the machine's code page.
#pragma once

#include <cstdint>
#include <string_view>

namespace winsim {

enum class PrinterFaultKind { Open, Driver };
bool ArmPrinterFault(PrinterFaultKind kind, std::string_view printer, uint32_t error);
void ClearPrinterFaults();
// The error armed for the printer, or 0.
uint32_t PrinterFault(PrinterFaultKind kind, std::string_view printer);

}  // namespace winsim
