// Input contexts of windows: a window uses its thread's default context until it is given
// another or none; a window given none has its input method off, and the automation says so.
#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace {

class Imm : public winsim::testing::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        top_ = MakeWindow("ImmTestClass", "Imm", {0, 0, 200, 100});
        child_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, top_, reinterpret_cast<HMENU>(7),
                                 nullptr, nullptr);
        ASSERT_NE(child_, nullptr);
    }
    HWND top_ = nullptr, child_ = nullptr;
};

TEST_F(Imm, AWindowGivenNoContextHasItsInputMethodOff) {
    HIMC shared = ImmGetContext(top_);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(ImmGetContext(child_), shared) << "the thread's default context";
    EXPECT_TRUE(ImmReleaseContext(top_, shared));
    EXPECT_EQ(Describe(top_).FindId(7)->Prop("ime"), "");

    EXPECT_EQ(ImmAssociateContext(child_, nullptr), shared);
    EXPECT_EQ(ImmGetContext(child_), nullptr);
    EXPECT_EQ(ImmGetContext(top_), shared) << "only that window";
    auto node = Describe(top_);
    EXPECT_EQ(node.FindId(7)->Prop("ime"), "off");
    EXPECT_EQ(node.Prop("ime"), "");

    EXPECT_EQ(ImmAssociateContext(child_, shared), nullptr) << "the previous one: none";
    EXPECT_EQ(ImmGetContext(child_), shared);
    EXPECT_EQ(Describe(top_).FindId(7)->Prop("ime"), "");

    SetLastError(0);
    EXPECT_EQ(ImmGetContext(reinterpret_cast<HWND>(0x7777)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
