/*
 * Supplies the platform test and the error line on which the facades' Answer and Text helpers
 * rely.
 */
#include "platform/SdkAnswer.h"

#include "engine/log/ModuleLog.h"
#include "engine/platform/Application.h"

namespace platform_detail {

bool OnDevice() { return engine::Application::IsMobilePlatform(); }

void ReportFailure(const char* where, const std::string& error) {
    engine::ModuleLog::Error(std::string(where) + " failed: " + error);
}

}  // namespace platform_detail
