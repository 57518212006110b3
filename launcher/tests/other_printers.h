// What the launcher's tests share: printers of other drivers added to a machine's spooler from
// the test process (attached to the machine), their names given in UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace launcher_test {

// A UTF-8 text in the machine's code page 932.
inline std::string Ansi(const std::string& utf8) {
    std::u16string wide(utf8.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(),
                                static_cast<int>(wide.size()));
    std::string out(utf8.size() * 2 + 1, '\0');
    int m = WideCharToMultiByte(932, 0, wide.data(), n, out.data(), static_cast<int>(out.size()),
                                NULL, NULL);
    out.resize(m > 0 ? static_cast<size_t>(m - 1) : 0);
    return out;
}

// A driver of another maker, with the language monitor given (or none).
inline void AddOtherDriver(const char* name, const char* monitor) {
    DRIVER_INFO_3A d = {};
    d.pName = const_cast<LPSTR>(name);
    d.pDriverPath = const_cast<LPSTR>("OTHER.DRV");
    d.pMonitorName = const_cast<LPSTR>(monitor);
    ASSERT_TRUE(AddPrinterDriverA(NULL, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
}

// A printer of the driver on LPT3:; the spooler lists it after the ones it had.
inline void AddOtherPrinter(const std::string& utf8, const char* driver) {
    std::string name = Ansi(utf8);
    PRINTER_INFO_2A p = {};
    p.pPrinterName = name.data();
    p.pPortName = const_cast<LPSTR>("LPT3:");
    p.pDriverName = const_cast<LPSTR>(driver);
    p.pPrintProcessor = const_cast<LPSTR>("WINPRINT");
    HANDLE h = AddPrinterA(NULL, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << utf8 << ": " << GetLastError();
    ClosePrinter(h);
}

}  // namespace launcher_test
