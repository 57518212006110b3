// MachineRegistry: a machine's registry by folder for tests and tools, over the same hive
// code as the Windows calls.
#include "winsim/api/error.h"
#include "winsim/api/registry.h"
#include "hive.h"
#include "regfile.h"

namespace winsim::registry {
namespace {

// A full key path in two parts: `base` is the id of the root key and `rest` the path below it.
// `rest` is a view into the string passed to Split, so a Target must not outlive that string.
struct Target {
    KeyId base = 0;
    std::string_view rest;
};

// `base` is set only once the root has been resolved, so callers test the result before they use
// either part.
LONG Split(Hive& hive, std::string_view key, Target* out) {
    Root root;
    if (LONG e = hive.ResolveFullPath(key, &root, &out->rest); e != ERROR_SUCCESS) return e;
    out->base = hive.RootKey(root);
    return ERROR_SUCCESS;
}

// Used where the key has to exist already: the lookups, the listings and DeleteValue. CreateKey
// and SetValue call Split themselves and pass the two parts to the hive's CreateKey instead.
LONG OpenFull(Hive& hive, std::string_view key, KeyId* id) {
    Target t;
    if (LONG e = Split(hive, key, &t); e != ERROR_SUCCESS) return e;
    return hive.OpenKey(t.base, t.rest, id);
}

// Borrows the characters without copying them, so the string has to stay alive until the call that
// takes the span returns.
std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

MachineRegistry::MachineRegistry(std::shared_ptr<Hive> hive) : hive_(std::move(hive)) {}
MachineRegistry::~MachineRegistry() = default;

std::unique_ptr<MachineRegistry> MachineRegistry::Open(const std::filesystem::path& dir, std::string* error) {
    // Load reports into a local string, so its reason can be put after the folder name even though
    // the caller's `error` may be null.
    std::string why;
    auto machine = MachineConfig::Load(dir, &why);
    if (!machine) {
        if (error) *error = "not a machine folder: " + dir.string() + " (" + why + ")";
        return nullptr;
    }
    auto hive = Hive::Open(dir, *machine, error);
    if (!hive) return nullptr;
    return std::unique_ptr<MachineRegistry>(new MachineRegistry(std::move(hive)));
}

std::unique_ptr<MachineRegistry> MachineRegistry::OpenInMemory(const MachineConfig& machine, std::string* error) {
    auto hive = Hive::OpenInMemory(machine, error);
    if (!hive) return nullptr;
    return std::unique_ptr<MachineRegistry>(new MachineRegistry(std::move(hive)));
}

const MachineConfig& MachineRegistry::Machine() const { return hive_->Machine(); }

LONG MachineRegistry::CreateKey(std::string_view key) {
    Target t;
    if (LONG e = Split(*hive_, key, &t); e != ERROR_SUCCESS) return e;
    KeyId id = 0;
    return hive_->CreateKey(t.base, t.rest, "", &id, nullptr);
}

bool MachineRegistry::KeyExists(std::string_view key) {
    KeyId id = 0;
    // Every failure counts as "does not exist", including a path whose root cannot be resolved.
    // Use GetValue or SubKeys when the reason matters.
    return OpenFull(*hive_, key, &id) == ERROR_SUCCESS;
}

LONG MachineRegistry::GetValue(std::string_view key, std::string_view name, Value* out) {
    KeyId id = 0;
    if (LONG e = OpenFull(*hive_, key, &id); e != ERROR_SUCCESS) return e;
    return hive_->QueryValue(id, name, out);
}

LONG MachineRegistry::SetValue(std::string_view key, std::string_view name, DWORD type,
                               std::span<const uint8_t> data) {
    Target t;
    if (LONG e = Split(*hive_, key, &t); e != ERROR_SUCCESS) return e;
    // Creating the key and writing the value share one batch, so they are committed together. The
    // error returns below leave before Commit, so a failed write does not commit a newly created
    // key on its own.
    Hive::Batch batch(*hive_);
    if (batch.status() != ERROR_SUCCESS) return batch.status();
    KeyId id = 0;
    if (LONG e = hive_->CreateKey(t.base, t.rest, "", &id, nullptr); e != ERROR_SUCCESS) return e;
    if (LONG e = hive_->SetValue(id, name, type, data); e != ERROR_SUCCESS) return e;
    return batch.Commit();
}

LONG MachineRegistry::SetString(std::string_view key, std::string_view name, std::string_view text, DWORD type) {
    std::string data(text);
    // The terminator is part of the stored data: "abc" is written as 4 bytes and an empty text as
    // 1. NULs inside `text` are kept, because the length comes from the view and not from a search
    // for the end.
    data.push_back('\0');
    return SetValue(key, name, type, Bytes(data));
}

LONG MachineRegistry::SetDword(std::string_view key, std::string_view name, DWORD value) {
    // Least significant byte first, whatever the host's byte order: 0x12345678 is stored as 78 56
    // 34 12.
    uint8_t data[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 24)};
    return SetValue(key, name, REG_DWORD, data);
}

LONG MachineRegistry::DeleteValue(std::string_view key, std::string_view name) {
    KeyId id = 0;
    if (LONG e = OpenFull(*hive_, key, &id); e != ERROR_SUCCESS) return e;
    return hive_->DeleteValue(id, name);
}

LONG MachineRegistry::DeleteKey(std::string_view key) {
    // The key is not opened first; the hive gets the root and the remaining path, just as for a
    // "[-key]" line in an import.
    Target t;
    if (LONG e = Split(*hive_, key, &t); e != ERROR_SUCCESS) return e;
    return hive_->DeleteKey(t.base, t.rest, true);
}

LONG MachineRegistry::SubKeys(std::string_view key, std::vector<std::string>* names) {
    // Cleared before the lookup, so a missing key gives an empty list and not the caller's old
    // names.
    names->clear();
    KeyId id = 0;
    if (LONG e = OpenFull(*hive_, key, &id); e != ERROR_SUCCESS) return e;
    // Indexes run from 0 until the hive reports ERROR_NO_MORE_ITEMS, which is the normal end and
    // becomes success. On any other error the names gathered so far stay in the list, so the
    // result has to be checked.
    for (DWORD i = 0;; ++i) {
        std::string name;
        LONG e = hive_->EnumKey(id, i, &name, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (e != ERROR_SUCCESS) return e;
        names->push_back(std::move(name));
    }
}

LONG MachineRegistry::Values(std::string_view key, std::vector<NamedValue>* values) {
    values->clear();
    KeyId id = 0;
    if (LONG e = OpenFull(*hive_, key, &id); e != ERROR_SUCCESS) return e;
    for (DWORD i = 0;; ++i) {
        // A fresh object in each round, since the previous one has been moved into the list.
        NamedValue v;
        LONG e = hive_->EnumValue(id, i, &v);
        if (e == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (e != ERROR_SUCCESS) return e;
        values->push_back(std::move(v));
    }
}

LONG MachineRegistry::Export(std::string_view key, RegFormat format, std::string* file_bytes) {
    return ExportReg(*hive_, key, format, file_bytes);
}

LONG MachineRegistry::Import(std::string_view file_bytes, std::string* error) {
    return ImportReg(*hive_, file_bytes, error);
}

LONG MachineRegistry::HoldChanges() { return hive_->HoldChanges(); }

void MachineRegistry::DiscardChanges() { hive_->DiscardChanges(); }

bool MachineRegistry::CheckIntegrity(std::string* detail) { return hive_->CheckIntegrity(detail); }

}  // namespace winsim::registry
