// Feeds arbitrary bytes to the checked status record reader and reads everything a valid view
// offers, so the sanitizers see any access the validation let through.
#include <cstddef>
#include <cstdint>

#include "status_record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto view = PrinterStatusRecordView::Check(data, size);
    if (!view) return 0;
    size_t sum = view->CurrentJob().computer.size() + view->CurrentJob().user.size() +
                 view->CurrentJob().document.size() + view->CurrentPaper().name.size();
    for (DWORD i = 0; i < view->ErrorCodeCount(); ++i) sum += view->ErrorCode(i);
    for (DWORD i = 0; i < view->JobCount(); ++i) {
        JobEntry e = view->Job(i);
        sum += e.item.dwJobId + e.computer.size() + e.user.size() + e.document.size();
    }
    for (DWORD i = 0; i < view->PaperSlotCount(); ++i) sum += view->PaperSlot(i).name.size();
    for (size_t at : view->StringPositions()) sum += view->Bytes()[at];
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
