/*
 * Brings the camera SDK up from the stored settings and takes it down again. InitSdk registers the
 * code and key first, then loads the camera files, settles the server region and starts the facade
 * with it, and creates the cloud player last. ReleaseSdk undoes the last two in reverse order.
 */
#include "app/startup_sdk.h"

#include <string>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "Depend/qn_system.h"
#include "app/qn_net_api.h"
#include "app/settings_files.h"
#include "app/startup_settings.h"
#include "app/text_scramble.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "streams/vq_cloud.h"

namespace startup {

namespace {

constexpr int kPathCapacity = 4096;

std::string DataFolder()
{
    wchar_t folder[kPathCapacity] = {};
    QNGetAppDataPath(folder, kPathCapacity);
    return platform::WideToUtf8(folder);
}

} // namespace

void InitSdk()
{
    const int code = settings::SdkCode();
    char key[settings::kSdkKeyCapacity] = {};
    settings::SdkKey(key, sizeof key);
    QNLogPrint("%s(%d) Code:%d\n", "Velmor::initSDK", __LINE__, code);
    // Must be zeroed and as large as `key`: unscrambleText writes no terminating zero, so the one
    // that ends the plain key comes from here.
    char plainKey[settings::kSdkKeyCapacity] = {};
    if (key[0] != '\0') unscrambleText(key, plainKey);
    vqRegisterSDK(code, plainKey);

    const std::string data = DataFolder();
    vqLoadCameraTypeFile((data + "/User/type.json.txt").c_str(), data.c_str());
    const std::string lens = data + "/User/lens.txt";
    if (platform::PathExists(lens)) vqLoadLensFile(lens.c_str(), data.c_str());

    wchar_t country[settings::kCodeCapacity] = {};
    QNGetCountryCode(country, settings::kCodeCapacity);
    char region[settings::kCodeCapacity] = {};
    // The result only tells whether the region was newly derived; `region` is filled in both
    // cases. The buffer has exactly the smallest capacity that ResolveRegion accepts. On a first
    // start this call also writes the region and country to the settings.
    ResolveRegion(platform::WideToUtf8(country).c_str(), region, sizeof region);
    vqInit(region);

    vqCloudCreate();
    vqCloudSetFolder(data.c_str());
}

void ReleaseSdk()
{
    vqCloudDestroy();
    vqDestroy();
}

} // namespace startup
