// app_defaults: the whole record is cleared, then the given values and the defaults set.
#include "shell/app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Needed only for an address that can be compared; the tests here create no window with it.
LRESULT CALLBACK some_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST(AppDefaults, ClearsEverythingAndSetsTheDefaults) {
  AppDescriptor app;
  // Filling the record with a nonzero pattern first makes the checks for null, zero and false
  // below meaningful: a field that app_defaults left alone would still hold 0xA5 bytes.
  std::memset(&app, 0xA5, sizeof app);
  app_defaults(&app, "kiv", some_proc, 182, 298);

  EXPECT_STREQ(app.name, "kiv");
  EXPECT_EQ(app.window_proc, some_proc);
  EXPECT_EQ(app.width, 182u);
  EXPECT_EQ(app.height, 298u);
  EXPECT_EQ(app.x, static_cast<int32_t>(0x80000000));
  EXPECT_EQ(app.y, static_cast<int32_t>(0x80000000));
  EXPECT_EQ(app.style, 0x02CA0000u);
  // The same value spelled out: 0x02000000 + 0x00C00000 + 0x00080000 + 0x00020000 = 0x02CA0000.
  // There is no sizing border and no maximize box.
  EXPECT_EQ(app.style, static_cast<uint32_t>(WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_EQ(app.class_style, 3u);
  EXPECT_EQ(app.icon_load_flags, 0x8000u);
  EXPECT_TRUE(app.init_common_controls);
  EXPECT_TRUE(app.crash_report);
  EXPECT_TRUE(app.keyboard_navigation);
  // The loop fetches through this pointer, so tests can replace the real GetMessageA after the
  // defaults are set.
  EXPECT_EQ(app.get_message, &GetMessageA);

  EXPECT_EQ(app.title, nullptr);
  EXPECT_EQ(app.class_name, nullptr);
  EXPECT_FALSE(app.size_is_window);
  EXPECT_EQ(app.ex_style, 0u);
  EXPECT_EQ(app.background, nullptr);
  EXPECT_EQ(app.cursor, nullptr);
  EXPECT_EQ(app.big_icon, 0u);
  EXPECT_EQ(app.small_icon, 0u);
  EXPECT_EQ(app.crash_dir, nullptr);
  EXPECT_EQ(app.crash_name, nullptr);
  EXPECT_EQ(app.crash_title, nullptr);
  EXPECT_EQ(app.on_init, nullptr);
  EXPECT_EQ(app.on_cleanup, nullptr);
  EXPECT_EQ(app.font, nullptr);
  EXPECT_EQ(app.on_font, nullptr);
  EXPECT_EQ(app.on_setup, nullptr);
  EXPECT_EQ(app.on_created, nullptr);
  EXPECT_EQ(app.on_shown, nullptr);
  EXPECT_EQ(app.filter_first, nullptr);
  EXPECT_EQ(app.filter_second, nullptr);
  EXPECT_EQ(app.filter_third, nullptr);
  EXPECT_EQ(app.on_dispatched, nullptr);
  EXPECT_FALSE(app.dialog_keys);
  EXPECT_FALSE(app.scale_key);
  EXPECT_EQ(app.on_scale_changed, nullptr);
  EXPECT_EQ(app.on_teardown, nullptr);
  EXPECT_EQ(app.app_instance, nullptr);
  EXPECT_EQ(app.main_window, nullptr);
}

TEST(AppShutdown, TeardownOnlyPastTheWindowStageAndTheCodeUnchanged) {
  // Static, because the hooks are plain function pointers and a lambda that captures a local does
  // not convert to one.
  static std::string trace;
  AppDescriptor app;
  app_defaults(&app, "x", some_proc, 1, 1);
  app.on_teardown = [](AppDescriptor*) { trace += "teardown "; };
  app.on_cleanup = [](AppDescriptor*) { trace += "cleanup "; };
  trace.clear();
  // The second argument says whether the window stage was reached. Teardown runs only if it was,
  // and before cleanup; cleanup runs in both cases.
  EXPECT_EQ(app_shutdown(&app, true, 42), 42);
  EXPECT_EQ(trace, "teardown cleanup ");
  trace.clear();
  EXPECT_EQ(app_shutdown(&app, false, -3), -3);
  EXPECT_EQ(trace, "cleanup ");
  app.on_teardown = nullptr;
  app.on_cleanup = nullptr;
  // Both hooks are optional, and a null one is skipped without touching the code.
  EXPECT_EQ(app_shutdown(&app, true, 0), 0);
}

}  // namespace
