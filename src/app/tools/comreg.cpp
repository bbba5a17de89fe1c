// comreg LIBRARY [-u]
//
// Plays the installer of an in-process server: loads LIBRARY and calls its DllRegisterServer
// (with -u its DllUnregisterServer), which writes (removes) its files in the registry folder
// (CORVANE_COM_REGISTRY, else $XDG_DATA_HOME/corvane/com). Exit status 0 when the server
// answered success, 1 when it failed or could not be loaded (the reason on stderr), 2 for a
// wrong call.

#include "platform/com/com.h"
#include "platform/com/registry.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
  using namespace corvane::com;
  const bool unregister = argc == 3 && std::string(argv[2]) == "-u";
  if (argc < 2 || argc > 3 || (argc == 3 && !unregister)) {
    std::fprintf(stderr, "用法：comreg 库文件 [-u]\n");
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path library = std::filesystem::absolute(argv[1], ec);
  void* handle = ec ? nullptr : dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    std::fprintf(stderr, "无法加载 %s：%s\n", argv[1], reason ? reason : ec.message().c_str());
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
  if (!call) {
    std::fprintf(stderr, "%s 没有 %s\n", library.c_str(), entry);
    dlclose(handle);
    return 1;
  }
  const HRESULT hr = call();
  dlclose(handle);
  if (Failed(hr)) {
    std::fprintf(stderr, "%s %s 失败（%s），注册目录：%s\n", library.c_str(), unregister ? "注销" : "注册",
                 HResultText(hr).c_str(), RegistryFolder().c_str());
    return 1;
  }
  std::printf("%s %s成功：%s\n", library.c_str(), unregister ? "注销" : "注册", RegistryFolder().c_str());
  return 0;
}
