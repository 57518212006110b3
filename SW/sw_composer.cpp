// The message box text of the status window. Until the composer is built the message box
// stays empty and a paper prompt names the paper "A4".
#include <cstring>

#include "sw.h"

void ComposeStatusMessage() {}

BOOL PaperSizeText(DWORD lineStringId, LPSTR out, size_t size) {
    (void)lineStringId;
    if (!out || !size) return FALSE;
    CopyText(out, size, "A4");
    return TRUE;
}

BOOL PaperPromptText(LPSTR out, size_t size, LPCSTR templateText, DWORD lineStringId) {
    if (!out || !size || !templateText) return FALSE;
    char paper[130];
    PaperSizeText(lineStringId, paper, sizeof paper);
    const char* arguments[] = {paper, paper, paper};
    return FormatTemplate(templateText, out, static_cast<DWORD>(size), arguments);
}

BOOL FeedDirectionText(LPSTR out, size_t size) {
    if (!out || !size) return FALSE;
    out[0] = '\0';
    return TRUE;
}

int AppendColourName(DWORD value, DWORD mask, UINT colourString, LPSTR out, size_t size) {
    (void)value;
    (void)mask;
    (void)colourString;
    (void)out;
    (void)size;
    return 1;
}
