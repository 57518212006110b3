// The owner side of the automation: requests answered before any window procedure sees them,
// the input they post, the done marker, and the built-in classes.
#include <atomic>
#include <fstream>
#include <map>
#include <vector>
#include <mutex>

#include "winsim/internal/gdi.h"
#include "winsim/internal/text.h"
#include "winsim/internal/paint.h"
#include "winsim/internal/ui_controls.h"
#include "winsim/internal/user.h"

namespace winsim::ui {

// Answers requests that arrive as WM_COPYDATA messages and turns them into posted input on the
// thread that runs the handler. PreDispatch decodes a request, Handle carries it out, and
// WriteReply leaves the answer as a file in the automation folder. For requests that act on
// controls, PostDone queues a marker message behind the input; when FilterLoopMessage or
// PreDispatch meets the marker, SignalDone writes the done file. The link between marker and file
// name is the locked map in PendingEvents. The order of posting matters throughout: keys down,
// mouse input, keys up, then the marker.
void RegisterButtonClasses();
void RegisterEditClass();
void RegisterListClasses();
void RegisterCommonClasses();

namespace {

// The message number is registered once, on the first call, and kept. A failed registration gives
// 0, which equals WM_NULL, so the places that compare against it also test for 0.
UINT DoneMessage() {
    static UINT message = RegisterWindowMessageA(kDoneMessageName);
    return message;
}

// Maps a marker's id to the name of the file to write when that marker is reached. A message can
// carry just a number in its LPARAM, so the name waits here. The mutex guards both the map and the
// counter; ids start at 1 and go up, so a late marker can't match a newer event.
struct Pending {
    std::mutex lock;
    std::map<LPARAM, std::string> events;
    LPARAM next = 1;
};

// Allocated on the heap and not deleted, so no destructor runs at process exit and a marker
// handled late in shutdown still finds a live map and mutex.
Pending& PendingEvents() {
    static Pending* p = new Pending;
    return *p;
}

// Takes the event out of the map under the lock and writes its file after the lock is released, so
// disk access doesn't hold up other threads. Erasing the entry makes a second signal for the same
// id do nothing, which FinishPendingInput relies on when the marker message is still in the queue.
void SignalDone(LPARAM id) {
    std::string name;
    {
        Pending& p = PendingEvents();
        std::lock_guard guard(p.lock);
        auto it = p.events.find(id);
        if (it == p.events.end()) return;
        name = it->second;
        p.events.erase(it);
    }
    // The name is joined to the automation folder, so one with a separator, or "." or "..", is
    // dropped and no file is written. PostDone takes any string, hence the test here as well as in
    // DecodeRequest.
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return;
    std::ofstream(AutomationFolder() / name, std::ios::binary) << "done\n";
}

// Sets the key state from the message itself, including the WM_SYS variants sent while Alt is
// down. It sets a value instead of toggling, so a message that passes through both
// FilterLoopMessage and PreDispatch ends in the same state.
void TrackKeys(UINT msg, WPARAM wparam) {
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) SetKeyDown(static_cast<UINT>(wparam), true);
    if (msg == WM_KEYUP || msg == WM_SYSKEYUP) SetKeyDown(static_cast<UINT>(wparam), false);
}

// "ZQR4WPMA.DLL 402" for an icon loaded from a module's resources; "made" for another one. A
// top-level window has its WM_SETICON icons ("icon", "smallicon") and its class's ("classicon").
std::string IconText(HICON icon) {
    auto origin = gdi::IconOriginOf(icon);
    return origin ? origin->module + " " + origin->resource : "made";
}

// A window without WS_CHILD reports up to three icons and returns; a child reports one if it is a
// static control of the icon type. A null handle adds no property, so a missing property means no
// icon.
void DescribeIcons(HWND hwnd, UiNode& node) {
    if (!(node.style & WS_CHILD)) {
        if (auto big = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0)))
            node.props.emplace_back("icon", IconText(big));
        if (auto small = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0)))
            node.props.emplace_back("smallicon", IconText(small));
        if (auto own = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCL_HICON)))
            node.props.emplace_back("classicon", IconText(own));
        return;
    }
    // The static control's type is a number in the low style bits, not a set of flags, so it must
    // be masked out and compared whole. Testing the SS_ICON bits alone would also match other
    // types that share them.
    if (EqualNoCaseAnsi(node.class_name, "Static", AnsiCodePage()) && (node.style & SS_TYPEMASK) == SS_ICON) {
        auto icon = reinterpret_cast<HICON>(SendMessageA(hwnd, STM_GETICON, 0, 0));
        if (icon) node.props.emplace_back("icon", IconText(icon));
    }
}

// The texts and icons of a picture's recording, as the automation reports them.
std::vector<ShotItem> ShotItemsOf(const std::vector<gdi::SurfaceItem>& drawn) {
    std::vector<ShotItem> out;
    for (const auto& [tag, d] : drawn) {
        // Other drawing, such as lines and fills, is skipped: an entry is kept if it is text or
        // has its icon mark set. The icon mark decides the kind afterwards, so an entry with both
        // would be reported as an icon.
        if (d.kind != gdi::DisplayItem::Kind::Text && !d.icon) continue;
        ShotItem i;
        i.kind = d.icon ? "icon" : "text";
        i.hwnd = tag;
        i.left = d.device.left, i.top = d.device.top, i.right = d.device.right, i.bottom = d.device.bottom;
        if (d.icon) {
            i.module = d.icon_module;
            i.resource = d.icon_resource;
            // The size is that of the drawn device rectangle, so an icon stretched on output
            // reports its stretched size: left 10 and right 42 give a width of 32.
            i.width = d.device.right - d.device.left;
            i.height = d.device.bottom - d.device.top;
        } else {
            i.text = d.text;  // UTF-8 already
            i.color = d.color;
            i.font_height = d.font_height;
            i.font_pixels = d.font_pixels;
            i.weight = d.weight;
        }
        out.push_back(std::move(i));
    }
    return out;
}

// Builds the tree for one window and calls itself for the children in sibling order from GW_CHILD
// on. The general fields are filled first, then the control behind the window, if there is one,
// adds its own through Describe.
UiNode DescribeWindow(HWND hwnd, int depth) {
    UiNode node;
    node.hwnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    char name[128] = {};
    GetClassNameA(hwnd, name, sizeof name);
    node.class_name = name;
    node.style = static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_STYLE));
    node.ex_style = static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_EXSTYLE));
    // The id is read for child windows alone, because a top-level window has no control id; it
    // gets 0, the value FindTarget takes to mean the root window itself.
    node.id = (node.style & WS_CHILD) ? GetDlgCtrlID(hwnd) : 0;
    node.text = WindowText(hwnd);
    node.visible = IsWindowVisible(hwnd) != FALSE;
    node.enabled = IsWindowEnabled(hwnd) != FALSE;
    node.focus = GetFocus() == hwnd;
    if (HMENU bar = GetMenu(hwnd)) node.menu = DescribeMenu(bar);
    if (Control* c = ControlOf(hwnd)) c->Describe(node);
    DescribeIcons(hwnd, node);
    if (user::ImeOff(node.hwnd)) node.props.emplace_back("ime", "off");
    if (IsMessageBox(hwnd)) node.props.emplace_back("messagebox", "1");
    // Bounds the recursion: a window at depth 32 is still described but its children are not. This
    // stays within the 64 levels that DecodeNodeFrom accepts, so raising it past that would give
    // trees the reader rejects.
    if (depth < 32)
        for (HWND h = GetWindow(hwnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
            node.children.push_back(DescribeWindow(h, depth + 1));
    return node;
}

// A control the automation acts on: by id among the descendants, or a toolbar holding a
// button with that command. The point a person clicks comes with it.
HWND FindTarget(HWND root, int id, POINT* point, std::string* error) {
    // Id 0 stands for the root window. An ordinary match by id wins over a toolbar button with the
    // same command, since the toolbar search below starts when no such window exists.
    HWND target = id == 0 ? root : FindDescendant(root, id);
    if (target) {
        Control* c = ControlOf(target);
        if (c) c->ClickPoint(0, point);
        else {
            RECT rc{};
            // A window with no Control object is clicked in the middle of its client area. The
            // client rectangle starts at 0,0, so half of right and bottom is enough: 200 by 50
            // gives the point 100,25.
            GetClientRect(target, &rc);
            *point = {rc.right / 2, rc.bottom / 2};
        }
        return target;
    }
    // Toolbar buttons are not windows, so FindDescendant can't find them. This walks the tree with
    // an explicit stack and asks each toolbar whether it has the command; ClickPoint returning
    // true also fills in the button's point, and the toolbar becomes the target.
    std::vector<HWND> stack{root};
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char name[64] = {};
            GetClassNameA(c, name, sizeof name);
            Control* control = ControlOf(c);
            if (id != 0 && control && std::string_view(name) == TOOLBARCLASSNAMEA && control->ClickPoint(id, point))
                return c;
            stack.push_back(c);
        }
    }
    *error = "no control with id " + std::to_string(id);
    return nullptr;
}

// Posted messages would reach a hidden or disabled control that a person could not click, so the
// state is checked first, from the target up to its top-level window.
bool Usable(HWND target, std::string* error) {
    for (HWND h = target; h; h = GetParent(h)) {
        if (!IsWindowVisible(h)) return *error = "the control is hidden", false;
        if (!IsWindowEnabled(h)) return *error = "the control is disabled", false;
        // Stops at the first window that isn't a child. For a top-level window GetParent can
        // return the owner, and the owner of a modal dialog is normally disabled, which would
        // wrongly rule out the dialog's own controls.
        if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return true;
}

// Posts what a keyboard would produce for each stroke: modifiers down, key down, character, key
// up, modifiers up in reverse. With Alt among the modifiers the key uses the WM_SYS messages.
// "ALT+F" gives WM_SYSKEYDOWN for VK_MENU and F, WM_SYSCHAR 'f', then WM_SYSKEYUP for F and
// VK_MENU.
void PostKeys(HWND target, const std::vector<KeyStroke>& strokes) {
    for (const auto& k : strokes) {
        bool alt = std::find(k.modifiers.begin(), k.modifiers.end(), VK_MENU) != k.modifiers.end();
        for (UINT m : k.modifiers) PostMessageA(target, m == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN, m, 1);
        PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk, 1);
        // A stroke with ch 0, such as an arrow key, gets no character message. The cast to
        // unsigned char keeps a byte of 0x80 or more from being sign-extended in the WPARAM.
        if (k.ch) PostMessageA(target, alt ? WM_SYSCHAR : WM_CHAR, static_cast<unsigned char>(k.ch), 1);
        // The LPARAM is a repeat count of 1 with the previous-state and transition bits set, as
        // the system marks a key being released.
        PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, k.vk, static_cast<LPARAM>(0xC0000001u));
        for (auto it = k.modifiers.rbegin(); it != k.modifiers.rend(); ++it)
            PostMessageA(target, *it == VK_MENU ? WM_SYSKEYUP : WM_KEYUP, *it, static_cast<LPARAM>(0xC0000001u));
    }
}

// The keys a person holds during a click ("ctrl", "shift", joined with '+' to the rest of the
// click's kind: "ctrl", "ctrl+double", "shift+right"), and what is left of the kind.
struct HeldKeys {
    std::vector<UINT> keys;
    WPARAM mouse = 0;  // MK_CONTROL, MK_SHIFT
    std::string rest;
};

// Splits at '+' and sorts the words: "ctrl+double" gives the key VK_CONTROL, the mask MK_CONTROL
// and the rest "double". Words it doesn't know are kept in rest in their order, so the caller
// decides whether they are valid. An empty string gives no keys and an empty rest.
HeldKeys ParseHeldKeys(const std::string& how) {
    HeldKeys held;
    std::string rest;
    for (size_t at = 0; at <= how.size();) {
        size_t plus = how.find('+', at);
        if (plus == std::string::npos) plus = how.size();
        std::string word = how.substr(at, plus - at);
        if (word == "ctrl") held.keys.push_back(VK_CONTROL), held.mouse |= MK_CONTROL;
        else if (word == "shift") held.keys.push_back(VK_SHIFT), held.mouse |= MK_SHIFT;
        else if (!word.empty()) rest += (rest.empty() ? "" : "+") + word;
        at = plus + 1;
    }
    held.rest = rest;
    return held;
}

// Presses the held keys (to the window with the focus, as the keyboard does) before the
// click's mouse input and lets them go after it (to the clicked control, which has the focus
// by then); the thread's key state follows as the messages are fetched.
class HoldKeys {
  public:
    // The key-down messages are queued by the constructor, so the object must exist before the
    // mouse input is posted. With no focus window the clicked control gets them.
    HoldKeys(const HeldKeys& held, HWND target) : held_(held), target_(target) {
        HWND focus = GetFocus();
        for (UINT k : held_.keys) PostMessageA(focus ? focus : target_, WM_KEYDOWN, k, 1);
        SetHeldMouseKeys(held_.mouse);
    }
    // Runs on the early error returns too, so a failed request doesn't leave a key held. The mask
    // set by SetHeldMouseKeys covers a Select called directly during the object's life; posted
    // mouse messages are fetched later and carry the mask in their own WPARAM.
    ~HoldKeys() {
        SetHeldMouseKeys(0);
        for (auto it = held_.keys.rbegin(); it != held_.keys.rend(); ++it)
            PostMessageA(target_, WM_KEYUP, *it, static_cast<LPARAM>(0xC0000001u));
    }
    // A copy would post the key-up messages a second time from its own destructor.
    HoldKeys(const HoldKeys&) = delete;
    HoldKeys& operator=(const HoldKeys&) = delete;

  private:
    HeldKeys held_;
    HWND target_;
};

// Runs one request and returns the reply for WriteReply. The verbs describe, shot and trayclick
// return from their own blocks; the ones that act on controls, menus or keys fall through to the
// end, where the done marker is queued.
Reply Handle(HWND hwnd, const Request& r) {
    Reply reply;
    std::string error;
    // A missing argument reads as an empty string, so optional words need no count check and
    // numbers parsed from them become 0.
    auto arg = [&](size_t i) { return i < r.args.size() ? r.args[i] : std::string(); };
    auto fail = [&](std::string message) {
        reply.ok = false;
        reply.message = std::move(message);
        return reply;
    };
    if (r.verb == "describe") {
        reply.ok = true;
        reply.payload = EncodeNode(DescribeWindow(hwnd, 0));
        return reply;
    }
    if (r.verb == "shot") {  // a picture of the window, written in the automation folder as arg(0)
        std::string name = arg(0);
        // The picture is written into the automation folder, so the name must be a plain one:
        // separators, a colon and ".." anywhere in it are refused before anything is drawn.
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos)
            return fail("bad picture name \"" + name + "\"");
        bool with_items = arg(1) == "items";
        std::vector<gdi::SurfaceItem> drawn;
        auto picture = paint::Render(hwnd, &error, with_items ? &drawn : nullptr);
        if (!picture) return fail(error);
        if (!gdi::WritePng(*picture, AutomationFolder() / name, &error)) return fail(error);
        reply.ok = true;
        // The size comes on a line of its own, such as "640x480", with the item lines after it. A
        // reader has to take that line off first, because DecodeShotItems rejects a line that
        // isn't an item.
        reply.payload = std::to_string(picture->Width()) + "x" + std::to_string(picture->Height()) + "\n";
        if (with_items) reply.payload += EncodeShotItems(ShotItemsOf(drawn));
        return reply;
    }
    if (r.verb == "trayclick") {  // the icon's callback, id, place from the right, right button
        // The mouse is over the icon in the taskbar's notification area while the taskbar
        // tells the icon's window of the click, so GetCursorPos answers that spot.
        SIZE screen = user::ScreenSize();
        RECT work = user::WorkArea();
        int place = std::atoi(arg(2).c_str());
        // Icons are counted from the right edge in steps of 20 pixels: on a screen 1024 wide,
        // place 0 is x 1012 and place 2 is x 972. The y value is halfway between the bottom of the
        // work area and the bottom of the screen, so 740 and 768 give 754.
        user::SetCursorPoint(POINT{screen.cx - 12 - 20 * place, (work.bottom + screen.cy) / 2});
        UINT callback = static_cast<UINT>(std::strtoul(arg(0).c_str(), nullptr, 10));
        WPARAM id = std::strtoul(arg(1).c_str(), nullptr, 10);
        bool right = arg(3) == "right";
        // The icon's window gets the icon id in WPARAM and the mouse message in LPARAM, sent under
        // the callback number the request names.
        PostMessageA(hwnd, callback, id, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN);
        PostMessageA(hwnd, callback, id, right ? WM_RBUTTONUP : WM_LBUTTONUP);
        reply.ok = true;
        return reply;
    }
    if (r.verb == "click" || r.verb == "type" || r.verb == "select") {
        // The three verbs share the search and the usability check, so they fail the same way.
        // Type is a plain left click followed by characters.
        int id = std::atoi(arg(0).c_str());
        POINT at{};
        HWND target = FindTarget(hwnd, id, &at, &error);
        if (!target) return fail(error);
        if (!Usable(target, &error)) return fail(error);
        // Keys held during the click: the third word of a select, in the kind of a click.
        HeldKeys held = ParseHeldKeys(r.verb == "click" ? arg(1) : r.verb == "select" ? arg(2) : "");
        // A select has no kind of click, so a word other than ctrl or shift is an error here,
        // while for a click the rest names the button or part.
        if (r.verb == "select" && !held.rest.empty()) return fail("bad keys \"" + arg(2) + "\"");
        if (r.verb == "select") {
            Control* c = ControlOf(target);
            if (!c) return fail("the control has no items");
            // The object has to outlive the Select call, which runs right here and is not posted,
            // so that the held mask is in force while the control changes its selection.
            HoldKeys hold(held, target);
            if (!c->Select(arg(1), &error)) return fail(error);
        } else {
            std::string how = held.rest;
            HoldKeys hold(held, target);
            if (how == "up" || how == "down") {  // an arrow of an up-down control
                Control* c = ControlOf(target);
                // PartPoint replaces the middle point from FindTarget with the point of the arrow;
                // the click itself is then an ordinary left click at that place.
                if (!c || !c->PartPoint(how, &at)) return fail("the control has no " + how + " arrow");
            }
            LPARAM where = MAKELPARAM(at.x, at.y);
            UINT down = how == "right" ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
            UINT up = how == "right" ? WM_RBUTTONUP : WM_LBUTTONUP;
            PostMessageA(target, WM_MOUSEMOVE, 0, where);
            // The button-down message includes the button's own flag and the button-up message
            // doesn't, as the flags describe the state after the event. The held keys appear in
            // both.
            PostMessageA(target, down, (down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON) | held.mouse, where);
            PostMessageA(target, up, held.mouse, where);
            // A double click is a full first click, then WM_LBUTTONDBLCLK in place of the second
            // button-down, then another button-up.
            if (how == "double") {
                PostMessageA(target, WM_LBUTTONDBLCLK, MK_LBUTTON | held.mouse, where);
                PostMessageA(target, WM_LBUTTONUP, held.mouse, where);
            }
            if (r.verb == "type") {
                std::string text = arg(1);
                // Each byte is posted as its own WM_CHAR. A newline becomes a carriage return, the
                // character the Enter key produces.
                for (char c : text)
                    PostMessageA(target, WM_CHAR, static_cast<unsigned char>(c == '\n' ? '\r' : c), 1);
            }
        }
    } else if (r.verb == "menu") {
        if (!PickMenuCommand(hwnd, arg(0), &error)) return fail(error);
    } else if (r.verb == "pick") {
        if (!PickPopupItem(hwnd, arg(0), &error)) return fail(error);
    } else if (r.verb == "key") {
        // The whole list is parsed before anything is posted, so one bad token means that no key
        // of the request is sent.
        auto strokes = ParseKeys(arg(0));
        if (!strokes) return fail("bad keys \"" + arg(0) + "\"");
        HWND focus = GetFocus();
        HWND target = focus ? focus : hwnd;
        PostKeys(target, *strokes);
    } else {
        return fail("unknown request \"" + r.verb + "\"");
    }
    reply.ok = true;
    reply.waits = !r.done_file.empty();
    // The marker goes into the queue after the input above, including the key-ups from HoldKeys,
    // whose scope has ended. It is therefore fetched once that input has been taken out. An empty
    // done_file means the requester doesn't wait.
    if (reply.waits) PostDone(r.done_file);
    return reply;
}

// The text is written under a temporary name and then renamed, so a reader polling for the reply's
// name doesn't see half a file. A failed rename is not reported to the caller.
void WriteReply(const std::string& name, const Reply& reply) {
    auto dir = AutomationFolder();
    auto tmp = dir / (name + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << EncodeReply(reply);
    }
    std::error_code ec;
    std::filesystem::rename(tmp, dir / name, ec);
}

}  // namespace

// Enters the name in the map before posting, so the marker can't arrive ahead of its entry. The
// message goes to the calling thread's queue, so the call must come from the thread that receives
// the input it is to follow.
void PostDone(const std::string& event) {
    LPARAM id;
    {
        Pending& p = PendingEvents();
        std::lock_guard guard(p.lock);
        id = p.next++;
        p.events[id] = event;
    }
    PostThreadMessageA(GetCurrentThreadId(), DoneMessage(), 0, id);
}

// Signals the events still pending, without waiting for their markers. The ids are copied first
// because SignalDone locks the same non-recursive mutex and erases from the map; calling it inside
// the loop would deadlock.
void FinishPendingInput() {
    std::vector<LPARAM> ids;
    {
        Pending& p = PendingEvents();
        std::lock_guard guard(p.lock);
        for (const auto& [id, name] : p.events) ids.push_back(id);
    }
    for (LPARAM id : ids) SignalDone(id);
}

// GetMessageA has taken WM_QUIT out of the queue, so it is posted again with its exit code;
// otherwise the outer message loop would not learn that the program is to end.
ModalPump::~ModalPump() {
    if (quit_) PostQuitMessage(static_cast<int>(code_));
}

// Returns the next message for the caller to dispatch and consumes done markers on the way. False
// means the modal loop must stop.
bool ModalPump::Next(MSG* msg) {
    for (;;) {
        BOOL got = GetMessageA(msg, nullptr, 0, 0);
        if (got <= 0) {
            // GetMessageA returns 0 for WM_QUIT and -1 for an error. Both end the loop, but just
            // the first is passed on by the destructor.
            quit_ = got == 0;
            code_ = msg->wParam;
            return false;
        }
        if (!FilterLoopMessage(*msg)) return true;
    }
}

// For message loops: the marker is a thread message with no window, so dispatching it would reach
// no window procedure and it has to be caught here. True means the message is used up and must not
// be dispatched.
bool FilterLoopMessage(const MSG& msg) {
    TrackKeys(msg.message, msg.wParam);
    if (msg.message == DoneMessage() && DoneMessage() != 0) {
        SignalDone(msg.lParam);
        return true;
    }
    return false;
}

// Sees a message before the window procedure does. True means it was handled and *result is the
// answer; false lets it go on to the window. WM_COPYDATA with a different dwData belongs to the
// program and is passed through.
bool PreDispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    TrackKeys(msg, wparam);
    if (msg == DoneMessage() && msg != 0) {
        SignalDone(lparam);
        *result = 0;
        return true;
    }
    if (msg != WM_COPYDATA || !lparam) return false;
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (cds->dwData != kAutomationMagic) return false;
    // A null data pointer is read as an empty text whatever cbData says, and an empty text fails
    // to decode.
    auto request = DecodeRequest(std::string_view(static_cast<const char*>(cds->lpData), cds->lpData ? cds->cbData : 0));
    *result = TRUE;
    // A malformed request is still consumed, with FALSE as the answer, so the program's own window
    // procedure doesn't get it. No reply file is written, since there is no valid name for one.
    if (!request) {
        *result = FALSE;
        return true;
    }
    // The reply is written before this returns, so a sender blocked in SendMessage can look for
    // the file as soon as its call comes back.
    WriteReply(request->reply_file, Handle(hwnd, *request));
    return true;
}

void RegisterBuiltinClasses() {
    // With call_once a second thread that arrives during the registration waits for it to finish,
    // so no caller goes on with half of the classes registered.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterButtonClasses();
        RegisterEditClass();
        RegisterListClasses();
        RegisterCommonClasses();
        EnsureDialogClass();
    });
}

// Reads strokes separated by spaces, each a key with modifiers joined by '+', as in "CTRL+S
// ENTER". Names are matched without regard to case. One unknown part, or a text with no strokes,
// makes the whole result nullopt.
std::optional<std::vector<KeyStroke>> ParseKeys(std::string_view keys) {
    struct Named {
        const char* name;
        UINT vk;
        char ch;
    };
    static constexpr Named kNamed[] = {
        {"ENTER", VK_RETURN, 0},   {"RETURN", VK_RETURN, 0}, {"TAB", VK_TAB, 0},       {"ESC", VK_ESCAPE, 0},
        {"ESCAPE", VK_ESCAPE, 0},  {"SPACE", VK_SPACE, ' '}, {"BACKSPACE", VK_BACK, 8}, {"BACK", VK_BACK, 8},
        {"DELETE", VK_DELETE, 0},  {"DEL", VK_DELETE, 0},    {"INSERT", VK_INSERT, 0}, {"HOME", VK_HOME, 0},
        {"END", VK_END, 0},        {"PAGEUP", VK_PRIOR, 0},  {"PGUP", VK_PRIOR, 0},    {"PAGEDOWN", VK_NEXT, 0},
        {"PGDN", VK_NEXT, 0},      {"LEFT", VK_LEFT, 0},     {"RIGHT", VK_RIGHT, 0},   {"UP", VK_UP, 0},
        {"DOWN", VK_DOWN, 0},      {"APPS", VK_APPS, 0},
    };
    std::vector<KeyStroke> out;
    size_t start = 0;
    while (start < keys.size()) {
        size_t end = keys.find(' ', start);
        if (end == std::string_view::npos) end = keys.size();
        std::string_view token = keys.substr(start, end - start);
        start = end + 1;
        if (token.empty()) continue;
        KeyStroke k;
        size_t part_start = 0;
        for (;;) {
            size_t plus = token.find('+', part_start);
            // A lone "+" (or a trailing one) is the plus key itself.
            if (plus == part_start && plus + 1 == token.size()) plus = std::string_view::npos;
            std::string part(token.substr(part_start, plus == std::string_view::npos ? plus : plus - part_start));
            std::string upper = part;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            // A part followed by '+' has to be a modifier. The last part falls through to the key
            // lookup below, so a modifier name alone, such as "CTRL", is not a valid stroke.
            if (plus != std::string_view::npos) {
                if (upper == "CTRL" || upper == "CONTROL") k.modifiers.push_back(VK_CONTROL);
                else if (upper == "SHIFT") k.modifiers.push_back(VK_SHIFT);
                else if (upper == "ALT") k.modifiers.push_back(VK_MENU);
                else return std::nullopt;
                part_start = plus + 1;
                continue;
            }
            bool found = false;
            for (const auto& n : kNamed)
                if (upper == n.name) {
                    k.vk = n.vk;
                    k.ch = n.ch;
                    found = true;
                }
            // The length test leaves "F" itself to the letter case below. "F5" gives VK_F1 + 4,
            // and a number outside 1 to 12 is refused.
            if (!found && upper.size() >= 2 && upper[0] == 'F' && std::isdigit(static_cast<unsigned char>(upper[1]))) {
                int f = std::atoi(upper.c_str() + 1);
                if (f < 1 || f > 12) return std::nullopt;
                k.vk = static_cast<UINT>(VK_F1 + f - 1);
                found = true;
            }
            if (!found && part.size() == 1) {
                char c = part[0];
                bool shift = std::find(k.modifiers.begin(), k.modifiers.end(), VK_SHIFT) != k.modifiers.end();
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    k.vk = static_cast<UINT>(upper[0]);
                    // The case typed in the request doesn't count: "A" and "a" both give the
                    // character 'a', and "SHIFT+a" gives 'A'. The virtual key is the upper-case
                    // letter in each case.
                    k.ch = shift ? upper[0] : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                } else if (std::isdigit(static_cast<unsigned char>(c))) {
                    k.vk = static_cast<UINT>(c);
                    k.ch = c;
                } else {
                    // Other characters have no virtual key worked out here, so the stroke carries
                    // 0 for it and the character message brings the text.
                    k.vk = 0;
                    k.ch = c;
                }
                found = true;
            }
            if (!found) return std::nullopt;
            bool ctrl = std::find(k.modifiers.begin(), k.modifiers.end(), VK_CONTROL) != k.modifiers.end();
            bool alt = std::find(k.modifiers.begin(), k.modifiers.end(), VK_MENU) != k.modifiers.end();
            // Ctrl with a letter yields the control character: 'S' is 0x53, and 0x53 & 0x1F is
            // 0x13. Ctrl with a different character yields none.
            if (ctrl && k.ch) k.ch = std::isalpha(static_cast<unsigned char>(k.ch)) ? static_cast<char>(upper[0] & 0x1F) : 0;
            // Runs after the Ctrl step, so for Ctrl+Alt with a letter the control character is
            // dropped here too, and no character message follows.
            if (alt && !std::isalnum(static_cast<unsigned char>(k.ch))) k.ch = 0;
            break;
        }
        out.push_back(k);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace winsim::ui
