// The test library's window operations: find a window of a machine by class and title, wait
// for it to appear, to be visible or to be gone, send and post to it, send WM_COPYDATA and
// broadcast the system messages, as a person does with `winsim windows`, `send`, `post`,
// `copydata` and `broadcast`. Failures throw std::runtime_error with a one-line reason.
//
//     winsim::testing::Windows w(machine);
//     auto status = w.WaitVisible("ZQR4WSWA", "");
//     w.Post(status.hwnd, WM_CLOSE);
//     w.WaitGone("ZQR4WSWA");
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/proto/host_protocol.h"
#include "winsim/testlib.h"

namespace winsim::testing {

class Windows {
  public:
    explicit Windows(const Machine& machine) : dir_(machine.Dir()) {}

    // Every window of the machine (children too), top-level ones in z-order.
    std::vector<proto::WindowRecord> List() const;
    uint32_t Foreground() const;
    // The first top-level window of the class whose title is `title` (empty class or title:
    // any), as FindWindowA finds it.
    std::optional<proto::WindowRecord> Find(std::string_view class_name,
                                            std::string_view title = {}) const;
    std::optional<proto::WindowRecord> Info(uint32_t hwnd) const;

    proto::WindowRecord WaitFor(std::string_view class_name, std::string_view title = {},
                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    proto::WindowRecord WaitVisible(
        std::string_view class_name, std::string_view title = {},
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    void WaitGone(std::string_view class_name, std::string_view title = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // SendMessage from outside the machine's processes; throws when the window is gone or
    // does not answer within the time-out.
    int64_t Send(uint32_t hwnd, uint32_t message, uint64_t wparam = 0, int64_t lparam = 0,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    void Post(uint32_t hwnd, uint32_t message, uint64_t wparam = 0, int64_t lparam = 0) const;
    int64_t CopyData(uint32_t hwnd, uint64_t dwdata, const std::vector<uint8_t>& bytes) const;

    // Broadcasts to every top-level window: WM_SETTINGCHANGE / WM_DEVMODECHANGE with a text,
    // or any system message record; answers how many windows got it.
    uint32_t Broadcast(uint32_t message, uint64_t wparam, std::string_view text) const;
    uint32_t Inject(const proto::MessageRecord& message) const;

  private:
    std::filesystem::path dir_;
};

}  // namespace winsim::testing
