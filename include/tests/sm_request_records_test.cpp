// The hidden window's request records: writers and checked readers agree, and every record
// whose offsets, sizes or texts reach outside cbData is refused before a field is used.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sm_request_records.h"

namespace {

// Builds small request records in memory and runs them through the checked readers. The three
// builders size a buffer with the record's size function, then let the matching writer fill it.
// Put32 then spoils a single field of a copy, so a test can tie the fault it gets to that field.
// Well-formed records must read back with the values written, and malformed ones must give the
// exact RequestFault listed, not merely fail.
std::vector<BYTE> JobRecord(DWORD code, DWORD parameter, const char* name) {
    std::vector<BYTE> r(JobRequestRecordSize(name));
    FillJobRequestRecord(r.data(), code, parameter, name);
    return r;
}

std::vector<BYTE> WatchRecord(DWORD first, DWORD kind, const char* a, const char* b) {
    std::vector<BYTE> r(StatusWatchRecordSize(a, b));
    FillStatusWatchRecord(r.data(), first, kind, a, b);
    return r;
}

// The input is filled with 0x5A bytes, and its content does not matter to these tests; only its
// place and length are checked.
std::vector<BYTE> DeviceRecord(DWORD code, const char* name, DWORD cbInput, DWORD capacity) {
    std::vector<BYTE> input(cbInput, 0x5A);
    std::vector<BYTE> r(DeviceRequestRecordSize(name, cbInput));
    FillDeviceRequestRecord(r.data(), code, name, input.data(), cbInput, capacity);
    return r;
}

// Copies the four bytes instead of casting the pointer, so `at` need not be aligned. Nothing
// checks the range: the caller must keep at + 4 within the record.
void Put32(std::vector<BYTE>& r, size_t at, DWORD v) {
    std::memcpy(r.data() + at, &v, 4);
}

TEST(RequestRecords, WritersAndReadersAgree) {
    auto job = JobRecord(0x800, 42, "Color 1");
    EXPECT_EQ(job.size(), 17u + 7u);
    JobRequestView j;
    ASSERT_EQ(ReadJobRequestRecord(job.data(), job.size(), &j), RequestFault::None);
    EXPECT_EQ(j.code, 0x800u);
    EXPECT_EQ(j.parameter, 42u);
    EXPECT_EQ(j.name, "Color 1");

    auto watch = WatchRecord(0x1234, 0, "Color 1", "LPT1:");
    EXPECT_EQ(watch.size(), 18u + 7u + 5u);
    StatusWatchView w;
    ASSERT_EQ(ReadStatusWatchRecord(watch.data(), watch.size(), &w), RequestFault::None);
    EXPECT_EQ(w.first, 0x1234u);
    EXPECT_EQ(w.text1, "Color 1");
    EXPECT_EQ(w.text2, "LPT1:");

    auto device = DeviceRecord(2, "Color 1", 4, 32);
    DeviceRequestView d;
    ASSERT_EQ(ReadDeviceRequestRecord(device.data(), device.size(), &d), RequestFault::None);
    EXPECT_EQ(d.code, 2u);
    EXPECT_EQ(d.name, "Color 1");
    EXPECT_EQ(d.cbInput, 4u);
    // The name "Color 1" and its zero take 8 bytes after the 24 bytes of fixed words, so the input
    // starts at 32. The view points into the record instead of holding a copy, so the record must
    // outlive it.
    EXPECT_EQ(d.input, device.data() + 24 + 8);
    EXPECT_EQ(d.cbOutputCapacity, 32u);

    std::string_view name;
    const char text[] = "Color 1";
    // sizeof counts the closing zero, so the reader gets 8 bytes and must return a name of 7.
    EXPECT_EQ(ReadNameRecord(text, sizeof text, &name), RequestFault::None);
    EXPECT_EQ(name, "Color 1");
}

TEST(RequestRecords, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::vector<BYTE> record;
        int kind;  // 0 job, 1 watch, 2 device, 3 name
        RequestFault fault;
    };
    auto job = JobRecord(1, 0, "P");
    auto jobOffsetPast = job;
    Put32(jobOffsetPast, 8, 1000);
    auto jobOffsetIntoHeader = job;
    Put32(jobOffsetIntoHeader, 8, 4);
    auto jobUnterminated = job;
    // The last byte is the name's zero; with it overwritten the name runs to the end of the
    // record.
    jobUnterminated.back() = 'x';
    auto watch = WatchRecord(0, 0, "P", "LPT1:");
    auto watchText2Past = watch;
    Put32(watchText2Past, 12, 0xFFFFFFF0);
    auto watchCut = watch;
    // Takes off the zero and the colon of "LPT1:". The offset of text 2 still lies inside the
    // record, so the fault is the missing zero, not the offset.
    watchCut.resize(watch.size() - 2);
    auto device = DeviceRecord(2, "P", 8, 32);
    auto deviceInputPast = device;
    // The input really has 8 bytes, so a length of 9 reaches just one byte past the end.
    Put32(deviceInputPast, 8, 9);
    auto deviceInputWraps = device;
    // 0xFFFFFFF8 + 8 is 0 in 32 bits, so a reader that compared the plain sum with the record size
    // would accept this offset.
    Put32(deviceInputWraps, 4, 0xFFFFFFF8);
    auto deviceInputIntoHeader = device;
    Put32(deviceInputIntoHeader, 4, 0);
    auto deviceHugeInput = device;
    // 32769 bytes would also run past this short record. Expecting InputTooLarge therefore fixes
    // the order of the checks: the limit comes before the range.
    Put32(deviceHugeInput, 8, 32769);
    auto deviceHugeCapacity = device;
    Put32(deviceHugeCapacity, 16, 32769);
    auto deviceNamePast = device;
    Put32(deviceNamePast, 20, 5000);

    const Case cases[] = {
        {"no record", {}, 0, RequestFault::NoData},
        {"job header cut", std::vector<BYTE>(job.begin(), job.begin() + 15), 0,
         RequestFault::NoData},
        {"job name offset past the end", jobOffsetPast, 0, RequestFault::TextOutside},
        {"job name inside the fixed words", jobOffsetIntoHeader, 0, RequestFault::TextOutside},
        {"job name unterminated", jobUnterminated, 0, RequestFault::TextUnterminated},
        {"watch text 2 far away", watchText2Past, 1, RequestFault::TextOutside},
        {"watch record cut in text 2", watchCut, 1, RequestFault::TextUnterminated},
        {"device input past the end", deviceInputPast, 2, RequestFault::InputOutside},
        {"device input offset wraps", deviceInputWraps, 2, RequestFault::InputOutside},
        {"device input inside the fixed words", deviceInputIntoHeader, 2,
         RequestFault::InputOutside},
        {"device input above 32768", deviceHugeInput, 2, RequestFault::InputTooLarge},
        {"device capacity above 32768", deviceHugeCapacity, 2, RequestFault::CapacityTooLarge},
        {"device name past the end", deviceNamePast, 2, RequestFault::TextOutside},
        {"device header cut", std::vector<BYTE>(device.begin(), device.begin() + 23), 2,
         RequestFault::NoData},
        {"name without zero", {'a', 'b'}, 3, RequestFault::TextUnterminated},
    };
    for (const Case& c : cases) {
        // Makes the "no record" case a real null pointer with size 0, since data() of an empty
        // vector may or may not be null.
        const BYTE* data = c.record.empty() ? nullptr : c.record.data();
        RequestFault f = RequestFault::None;
        JobRequestView j;
        StatusWatchView w;
        DeviceRequestView d;
        std::string_view n;
        switch (c.kind) {
            case 0:
                f = ReadJobRequestRecord(data, c.record.size(), &j);
                break;
            case 1:
                f = ReadStatusWatchRecord(data, c.record.size(), &w);
                break;
            case 2:
                f = ReadDeviceRequestRecord(data, c.record.size(), &d);
                break;
            case 3:
                f = ReadNameRecord(data, c.record.size(), &n);
                break;
        }
        EXPECT_EQ(f, c.fault) << c.what << ": " << RequestFaultText(f);
    }
    // A device record whose input is bad still names its printer or share, for the answer.
    std::string_view name;
    // The full reader refuses this same record with InputTooLarge, so the name reader must not
    // depend on the input fields being valid.
    EXPECT_EQ(ReadDeviceRequestName(deviceHugeInput.data(), deviceHugeInput.size(), &name),
              RequestFault::None);
    EXPECT_EQ(name, "P");
}

TEST(RequestRecords, AnEmptyInputNeedsNoOffset) {
    auto device = DeviceRecord(8, "P", 0, 0);
    // With a length of 0 the offset is not looked at, so even 0xFFFFFFFF is accepted and the
    // view's input is null.
    Put32(device, 4, 0xFFFFFFFF);
    DeviceRequestView d;
    ASSERT_EQ(ReadDeviceRequestRecord(device.data(), device.size(), &d), RequestFault::None);
    EXPECT_EQ(d.input, nullptr);
    EXPECT_EQ(d.cbInput, 0u);
}

}  // namespace
