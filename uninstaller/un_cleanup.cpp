// The Cleanup button. Its removal comes later; until then it changes nothing and gives the
// buttons back.
#include "uninst.h"

int OnCleanupPrinters(CPrinterListDlg* dialog) {
    if (dialog) dialog->SetButtonsBusy(TRUE, TRUE);
    return 1;
}
