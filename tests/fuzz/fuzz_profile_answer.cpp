// The social profile answer ("me") as the host delivers it to the sign-in and profile screens,
// then the sign-in at the game server that a good answer starts.
#include <string>

#include "game/menus/ProfileScreen.h"
#include "game/menus/StartScreen.h"
#include "platform/host/NativeMethods.h"
#include "tests/fuzz/FuzzSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::Session& s = fuzzing::session();
  s.begin();
  auto scene = engine::Scene::create();
  if (in.ConsumeBool())
    scene->addChild(StartScreen::create());
  else
    scene->addChild(ProfileScreen::create());
  s.runScene(scene.get());
  const std::string name = in.ConsumeBool() ? "me" : in.ConsumeRandomLengthString(8);
  if (in.ConsumeBool())
    host::callNativeMethod("OnFBLogin", "(ZLjava/lang/String;)V",
                           {host::HostValue(in.ConsumeBool()), host::HostValue(std::string("ok"))});
  host::callNativeMethod(
      "OnFBAPI", "(Ljava/lang/String;Ljava/lang/String;)V",
      {host::HostValue(name), host::HostValue(in.ConsumeRemainingBytesAsString())});
  s.advanceFrames(2);
  s.end();
  return 0;
}
