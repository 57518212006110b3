// The dialog manager's internal interface for message boxes and file dialogs.
#pragma once

#include <memory>

#include "winsim/internal/resources.h"
#include "winsim/internal/ui_controls.h"

namespace winsim::ui {

struct DialogState {
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    int default_id = IDOK;
    HWND saved_focus = nullptr;
    bool message_box = false;
    std::string kind;  // "messagebox", "open", "save" or empty
};

std::shared_ptr<DialogState> DialogStateOf(HWND hwnd);
// Creates a dialog from a parsed template (hidden unless the template says WS_VISIBLE);
// nullptr when the window or a control could not be made.
HWND CreateDialogFromTemplate(const resources::DialogTemplate& tmpl, HINSTANCE instance, HWND owner, DLGPROC proc,
                              LPARAM param, bool modal, const std::string& kind = {});
// Runs a modal dialog from its template to EndDialog (-1 when it could not be made).
INT_PTR RunModalDialog(const resources::DialogTemplate& tmpl, HINSTANCE instance, HWND owner, DLGPROC proc,
                       LPARAM param, const std::string& kind = {});
// A template item.
resources::DialogItem TemplateItem(const char* class_name, const std::string& text_ansi, int id, DWORD style,
                                   short x, short y, short cx, short cy);

}  // namespace winsim::ui
