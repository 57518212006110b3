// Small helpers that the spooler's files share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "registry_store.h"
#include "winsim/proto/spooler_protocol.h"

namespace winsim::spooler {

// The wire records every file of the spooler works with.
using spool::DriverRecord;
using spool::JobRecord;
using spool::MonitorRecord;
using spool::Op;
using spool::PortRecord;
using spool::PrinterRecord;
using spool::Reader;

// The file name after the last "\\", "/" or ":".
std::string Basename(const std::string& path);
// A printer's name as a registry key name ("\\" becomes ",").
std::string KeyName(const std::string& printer);
// "LPT1:,LPT2:" prints to its first port.
std::string FirstPort(const std::string& ports);
RegValue BinaryValue(std::span<const uint8_t> bytes, uint32_t type = kRegBinary);
// The time now, in the SYSTEMTIME layout of the wire.
spool::WireTime NowUtc();
// Writes all of p, going on after a signal; false when the file takes no more.
bool WriteAll(int fd, const uint8_t* p, size_t n);

}  // namespace winsim::spooler
