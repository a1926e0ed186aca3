// What scripts reach of the content updater: Instance, IsInited, the
// operations of extraction, update, install, removal and pre-cache, the four
// listener slots, and allowMultiThreadDownload (write only).

#include "content/AppUpdateAndDownloader.h"
#include "content/ContentTypes.h"
#include "engine/core/Reflector.h"

namespace {

using engine::Access;
using M = AppUpdateAndDownloader;

// The quoted names are what scripts depend on, not the C++ identifiers: allowMultiThreadDownload,
// for instance, stands for the member _allowMultiThreadDownload. A member can be renamed freely as
// long as its text stays. Methods are bound by plain address, so adding an overload to one of them
// makes that address ambiguous until a cast picks one.
void ReflectAppUpdateAndDownloader(engine::Reflector<M>& r) {
    r.Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return engine::Ref<M>(&M::Instance()); }, Access::ScriptRead)
        .StaticMethod("IsInited", &M::IsInited)
        .Field("OnProgress", &M::OnProgress, Access::Script)
        .Field("OnComplete", &M::OnComplete, Access::Script)
        .Field("OnFail", &M::OnFail, Access::Script)
        .Field("OnNoUpdate", &M::OnNoUpdate, Access::Script)
        .Field("allowMultiThreadDownload", &M::_allowMultiThreadDownload, Access::ScriptWrite)
        .Method("IsAppIsInstalled", &M::IsAppIsInstalled)
        .Method("InitGame", &M::InitGame)
        .Method("InitSubApp", &M::InitSubApp)
        .Method("UpdateGame", &M::UpdateGame)
        .Method("DownloadSonApp", &M::DownloadSonApp)
        .Method("CancelDownload", &M::CancelDownload)
        .Method("DeleteApp", &M::DeleteApp)
        .Method("DownloadAFile", &M::DownloadAFile)
        .Method("BGDDownloadSonApp", &M::BGDDownloadSonApp)
        .Method("BGDCancelDownload", &M::BGDCancelDownload);
}

}  // namespace

// Hands over only the name and the address of the function above; scripts can find the type by
// this name only after this has run.
void RegisterContentTypes() {
    engine::TypeRegistry::Register<M>("AppUpdateAndDownloader", &ReflectAppUpdateAndDownloader);
}
