#pragma once
// The context the storage pages (Disk and its persona variants), System Info,
// Help Guide and AI Co-Pilot are built on, with fixed figures: a telemetry
// provider on a fixture machine, the build-cache service in demo mode and a
// desktop that opens nothing.
#include <memory>

#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "support/fake_desktop_services.h"
#include "support/test_env.h"
#include "ui/dashboard/DashboardContext.h"

namespace vigil::test {

struct StoragePageRig {
    // A telemetry provider on a fixture machine (its readers find the files
    // of a hybrid-core laptop), sampling nothing by itself.
    std::unique_ptr<SystemStatsProvider> stats = std::make_unique<SystemStatsProvider>(
        SystemReaders::linuxDefaults(fixturePath(QStringLiteral("/machines/hybrid"))), false);
    BuildCacheService cache;
    DashboardContext ctx;
    FakeDesktopServices desktop;
    StoragePageRig() {
        LocalAIService::shared().setDemoMode(true);
        cache.scanCaches();  // the sample figures (demo mode)
        SystemStatsProvider& s = *stats;
        s.setDiskUsed(123.9);
        s.setDiskTotal(460.4);
        s.setHuggingFaceCacheSizeInGB(34.2);
        s.setSocTemperature(81.9);
        s.setAiVramTotal(12.0);
        s.setFanRPMs({4476.0});
        s.setThrottlingStatus(0);
        s.setPowerDraw(18.456);
        s.setBatteryPercentage(87);
        s.setBatteryIsCharging(true);
        ctx.statsProvider = &s;
        ctx.buildCache = &cache;
        ctx.themeManager = &ThemeManager::shared();
        ctx.desktop = &desktop;
    }
};

}  // namespace vigil::test
