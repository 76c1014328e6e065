#include <gtest/gtest.h>

#include "platform/tool_paths.h"

using namespace vigil;

TEST(ToolPaths, EnvironmentReplacesAToolPathWithAnAbsolutePathOnly) {
    qputenv("VIGILOMETER_TOOL_ZSH", "/bin/false");
    qputenv("VIGILOMETER_TOOL_KILL", "false");  // not absolute: ignored
    ToolPaths::shared().reset();
    EXPECT_EQ(ToolPaths::shared().path(Tools::Zsh), QStringLiteral("/bin/false"));
    EXPECT_EQ(ToolPaths::shared().path(Tools::Kill), QStringLiteral("/usr/bin/kill"));
    qunsetenv("VIGILOMETER_TOOL_ZSH");
    qunsetenv("VIGILOMETER_TOOL_KILL");
    ToolPaths::shared().reset();
    EXPECT_EQ(ToolPaths::shared().path(Tools::Zsh), QStringLiteral("/bin/zsh"));
}
