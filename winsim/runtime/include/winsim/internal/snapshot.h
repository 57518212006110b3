// A machine's state as text, to compare before and after a program ran: every registry key
// and value (type and bytes) of HKEY_LOCAL_MACHINE and HKEY_USERS, and every folder and file
// of the drive (size, attributes and a hash of the contents). The host's run folder, queued
// print jobs and TEMP folders change on their own and are left out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace winsim {

// One line per item, sorted: "key\tPATH", "value\tPATH\tNAME\tTYPE\tHEX",
// "dir\tC:\\PATH\tATTRIBUTES", "file\tC:\\PATH\tSIZE\tATTRIBUTES\tHASH". False (and *error)
// when dir is not a machine.
bool TakeSnapshot(const std::filesystem::path& machine_dir, std::string* text, std::string* error);
// The lines only the first snapshot has ("- " + line) and those only the second has
// ("+ " + line), in order; a changed item gives one of each.
std::vector<std::string> DiffSnapshots(const std::string& before, const std::string& after);

}  // namespace winsim
