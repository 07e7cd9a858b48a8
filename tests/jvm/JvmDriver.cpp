// The native side of the JVM tests' driver (class ludotest.Driver): it runs the game's engine
// loop on the Java thread that calls tick, makes the game's host calls, and reports what reached
// the game. Linked against libludo.so, so it drives the very library a host application loads.
#include <jni.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "game/local/PlayAreaLocal.h"
#include "game/shell/AppDelegate.h"
#include "game/shell/GameDestinations.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/HostCalls.h"
#include "platform/host/jni/JniEnv.h"
#include "platform/host/jni/JniText.h"

namespace {

using host::jni::newJavaString;
using host::jni::toUtf8;

std::atomic<std::thread::id> gEngineThread{};

bool onEngineThread() {
  return std::this_thread::get_id() == gEngineThread.load();
}

// What reached the game's listeners, one line each ("operation text"), and how much of it
// arrived anywhere but on the engine thread.
struct Received {
  std::mutex mutex;
  std::vector<std::string> lines;
  int offEngineThread = 0;

  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!onEngineThread())
      ++offEngineThread;
    lines.push_back(std::move(line));
  }
};
Received gReceived;

class RecordingListener : public LudoDelegate {
 public:
  void onNewUserJoin(const char* m) override { add("onNewUserJoin", m); }
  void onSocketConnection(const char* m) override { add("onSocketConnection", m); }
  void onGameStart(const char* m) override { add("onGameStart", m); }
  void onNoUserFound(const char* m) override { add("onNoUserFound", m); }
  void onTurnStart(const char* m) override { add("onTurnStart", m); }
  void onDiceValue(const char* m) override { add("onDiceValue", m); }
  void onMoveResponce(const char* m) override { add("onMoveResponce", m); }
  void onKillResponse(const char* m) override { add("onKillResponse", m); }
  void onLeftResponse(const char* m) override { add("onLeftResponse", m); }
  void onWinResponse(const char* m) override { add("onWinResponse", m); }
  void onGameOverResponse(const char* m) override { add("onGameOverResponse", m); }
  void onTimeOverResponse(const char* m) override { add("onTimeOverResponse", m); }
  void onMoveMissResponse() override { gReceived.add("onMoveMissResponse"); }
  void onSocketDisConnect() override { gReceived.add("onSocketDisConnect"); }

 private:
  static void add(const char* operation, const char* message) {
    gReceived.add(std::string(operation) + " " + message);
  }
};

class RecordingFacebookListener : public MyFacebookListener {
 public:
  void onFBLogin(bool isLogin, const std::string& message) override {
    gReceived.add(std::string("onFBLogin ") + (isLogin ? "true " : "false ") + message);
  }
  void onFBAPI(const std::string& requestName, const std::string& response) override {
    gReceived.add("onFBAPI " + requestName + " " + response);
  }
};

RecordingListener gListener;
RecordingFacebookListener gFacebookListener;

jbyteArray bytesOf(JNIEnv* env, const std::string& text) {
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(text.size()));
  if (bytes)
    env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()),
                            reinterpret_cast<const jbyte*>(text.data()));
  return bytes;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

std::string typeName(const engine::Node* node) {
  if (!node)
    return "";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(*node).name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? name.get() : typeid(*node).name();
}

engine::Node* runningLayer() {
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  if (!scene || scene->getChildren().empty())
    return nullptr;
  return scene->getChildren().front().get();
}

PlayAreaLocal* runningGame() {
  return dynamic_cast<PlayAreaLocal*>(runningLayer());
}

void tapAt(engine::Node* node) {
  engine::Director* director = engine::Director::getInstance();
  engine::Rect box = node->getBoundingBox();
  engine::Vec2 center(box.midX(), box.midY());
  if (engine::Node* parent = node->getParent())
    center = parent->convertToWorldSpace(center);
  engine::Vec2 view = director->convertToUI(center);
  director->getEventDispatcher()->touchBegan(0, view);
  director->getEventDispatcher()->touchEnded(0, view);
}

// Texts that JNI's modified UTF-8 would get wrong: characters beyond the Basic Multilingual
// Plane and an embedded NUL.
const std::string kName = "Zoë 😀 名前";
const std::string kText = "Grüße, мир 🎲🚀";
const std::string kWithNul("key\0zero 😀", 13);

// A host call from every operation of the game, in a fixed order; the answers of the queries,
// one line each.
std::string callEveryHostMethod() {
  std::vector<std::string> answers;
  namespace ni = NativeInterface;
  ni::LoginToFacebook();
  ni::LogoutToFacebook();
  answers.push_back(ni::IsFacebookLoggedIn() ? "true" : "false");
  ni::CallFBAPI("me", "GET", "id,name,email,first_name,installed,last_name", "me");
  ni::ShowLoadingScreen("Loading...");
  ni::DismissLoadingScreen();
  ni::ShareImageLudo(kText);
  ni::OpenURL("http://127.0.0.1:5080/store?q=ü");
  ni::RequestReview();
  ni::VibrateDevice();
  ni::DeleteSavedData();
  ni::UnzipResources(kText);
  answers.push_back(ni::GetCachePath());
  answers.push_back(std::to_string(ni::GetRemoteConfigIntVal(kName)));
  answers.push_back(ni::GetRemoteConfigStringVal(kWithNul));
  answers.push_back(ni::GetRemoteConfigBoolVal(kName) ? "true" : "false");
  ni::LogFirebaseEvent(kName, "key", kText, true);
  ni::SaveImageToGallery();
  ni::OpenShareActivityWithScore(3.0e9f);
  ni::ShowMoreButton(-7);
  ni::HideMoreButton();
  ni::LoginToGameCenter();
  ni::OpenAchievements();
  ni::OpenLeaderboard(kName);
  ni::UnlockAchievement(kText);
  ni::SubmitHighScore(kName, 2147483647);
  ni::IncrementAchievement(kText, -2147483647 - 1);
  Ludo* ludo = Ludo::getInstance();
  ludo->SocketConnection();
  ludo->NewUserJoin("u-17", kName, 4, 500);
  ludo->CreateRoom("u-17", kName, "R2D2", 2, 100);
  ludo->JoinRoom("u-18", kText, "R2D2", 3, 0);
  ludo->SocketDisconnect();
  ludo->LeftGame();
  ludo->sendDiceValue(6);
  ludo->sendUserMoves("secound", 6);
  answers.push_back(ludo->getGameUpdate());
  return joined(answers);
}

// The calls a host lacks or that do not fit its methods: none may reach Java, each gives its
// default, and none may leave an exception behind for the next call.
std::string callMissingMethods() {
  std::vector<std::string> answers;
  host::callStaticVoid("NoSuchMethod", "()V");
  host::callStaticVoid("VibrateDevice", "(I)V", int32_t{3});  // the name exists, not the signature
  answers.push_back(host::callStaticBool("NoSuchQuery", "()Z") ? "true" : "false");
  answers.push_back(std::to_string(host::callStaticInt("NoSuchQuery", "()I")));
  answers.push_back("[" + host::callStaticString("NoSuchQuery", "()Ljava/lang/String;") + "]");
  return joined(answers);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_ludotest_Driver_open(JNIEnv* env, jclass, jstring writable,
                                                 jstring resources) {
  gEngineThread.store(std::this_thread::get_id());
  engine::setLogQuiet(true);
  engine::setLogRecording(true);
  engine::Director* director = engine::Director::getInstance();
  director->reset();
  director->setFrameSize(768, 1024);
  engine::FileUtils& files = engine::FileUtils::shared();
  files.setWritablePath(toUtf8(env, writable));
  files.setSearchPaths({toUtf8(env, resources)});
  engine::SettingsStore::shared().openAt(files.getWritablePath() + "settings.sqlite");
  engine::Random::shared().seed(1);
}

JNIEXPORT void JNICALL Java_ludotest_Driver_tick(JNIEnv*, jclass, jfloat seconds) {
  gEngineThread.store(std::this_thread::get_id());
  engine::Director::getInstance()->tick(seconds);
}

JNIEXPORT jbyteArray JNICALL Java_ludotest_Driver_callEveryHostMethod(JNIEnv* env, jclass) {
  return bytesOf(env, callEveryHostMethod());
}

JNIEXPORT jbyteArray JNICALL Java_ludotest_Driver_callMissingMethods(JNIEnv* env, jclass) {
  return bytesOf(env, callMissingMethods());
}

// `count` host calls in one native frame: a local reference kept per call would pile up here.
JNIEXPORT jint JNICALL Java_ludotest_Driver_callManyTimes(JNIEnv*, jclass, jint count) {
  jint answered = 0;
  for (jint i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      Ludo::getInstance()->sendUserMoves("secound", i % 6 + 1);
    } else if (NativeInterface::GetRemoteConfigStringVal(kName).size() > 0) {
      ++answered;
    }
  }
  return answered;
}

// Host calls from a thread the VM never saw: each is attached for the call and detached after.
// Gives the calls that reached Java, or -1 when the thread was left attached.
JNIEXPORT jint JNICALL Java_ludotest_Driver_callFromNativeThread(JNIEnv*, jclass, jint count) {
  jint result = 0;
  std::thread worker([&] {
    jint answered = 0;
    for (jint i = 0; i < count; ++i) {
      if (!NativeInterface::GetCachePath().empty())
        ++answered;
    }
    void* env = nullptr;
    const bool detached = host::jni::javaVm()->GetEnv(&env, JNI_VERSION_1_6) == JNI_EDETACHED;
    result = detached ? answered : -1;
  });
  worker.join();
  return result;
}

JNIEXPORT void JNICALL Java_ludotest_Driver_listen(JNIEnv*, jclass) {
  Ludo::getInstance()->setListener(&gListener);
  NativeInterface::SetMyFacebookListener(&gFacebookListener);
}

JNIEXPORT jbyteArray JNICALL Java_ludotest_Driver_received(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(gReceived.mutex);
  return bytesOf(env, joined(gReceived.lines));
}

JNIEXPORT jint JNICALL Java_ludotest_Driver_receivedCount(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(gReceived.mutex);
  return static_cast<jint>(gReceived.lines.size());
}

JNIEXPORT jint JNICALL Java_ludotest_Driver_receivedOffEngineThread(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(gReceived.mutex);
  return gReceived.offEngineThread;
}

JNIEXPORT jbyteArray JNICALL Java_ludotest_Driver_messageBoxes(JNIEnv* env, jclass) {
  std::vector<std::string> lines;
  for (const auto& shown : engine::MessageBoxLog::shared().shown())
    lines.push_back(shown.title + "|" + shown.text);
  return bytesOf(env, joined(lines));
}

JNIEXPORT jboolean JNICALL Java_ludotest_Driver_logContains(JNIEnv* env, jclass, jstring text) {
  const std::string wanted = toUtf8(env, text);
  for (const std::string& line : engine::recordedLogLines()) {
    if (line.find(wanted) != std::string::npos)
      return JNI_TRUE;
  }
  return JNI_FALSE;
}

// The application's launch as the engine makes it, with the game's own screens.
JNIEXPORT jboolean JNICALL Java_ludotest_Driver_launch(JNIEnv*, jclass) {
  registerGameDestinations();
  AppDelegate app;
  return app.didFinishLaunching() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_ludotest_Driver_zipFlag(JNIEnv*, jclass) {
  return zipFlag.load();
}

JNIEXPORT jstring JNICALL Java_ludotest_Driver_runningScreen(JNIEnv* env, jclass) {
  return newJavaString(env, typeName(runningLayer()));
}

// The open popup of the running screen, "" when there is none.
JNIEXPORT jstring JNICALL Java_ludotest_Driver_popup(JNIEnv* env, jclass) {
  engine::Node* layer = runningLayer();
  engine::Node* popup = layer ? layer->getChildByTag(kPopupTag) : nullptr;
  return newJavaString(env, typeName(popup));
}

JNIEXPORT jint JNICALL Java_ludotest_Driver_coins(JNIEnv*, jclass) {
  return NativeInterface::GetCoins();
}

// A game against the computer, as the set-up popups leave the shared values: seat 0 is the
// player, the others the computer.
JNIEXPORT jboolean JNICALL Java_ludotest_Driver_startGameAgainstComputer(JNIEnv*, jclass,
                                                                         jint players) {
  GameType = 7;
  PlayerType = players + 2;
  selectedColor = 0;
  WhichPlayerTurn = 0;
  const char* names[4] = {"Zoë 😀", "Bob", "Cid", "Dee"};
  for (int i = 0; i < 4; ++i) {
    userNameStack[i] = names[i];
    nameForRemove[i].clear();
    colorForRemove[i] = 0;
    RamovePlayer[i] = false;
  }
  engine::RefPtr<engine::Scene> scene = PlayAreaLocal::createScene();
  if (!scene)
    return JNI_FALSE;
  engine::Director::getInstance()->runWithScene(scene.get());
  return JNI_TRUE;
}

// Plays the player's seat by touch as a person would: taps the die when it is theirs to roll,
// then each of their tokens until the move is taken. True when it tapped anything.
JNIEXPORT jboolean JNICALL Java_ludotest_Driver_playPlayerSeat(JNIEnv*, jclass) {
  PlayAreaLocal* game = runningGame();
  if (!game || game->isGameOver() || game->hasPopup() || WhichPlayerTurn != 0)
    return JNI_FALSE;
  if (game->waitForChoice) {
    for (engine::Sprite* token : game->tokens[0]) {
      tapAt(token);
      if (!game->waitForChoice)
        break;
    }
    return JNI_TRUE;
  }
  if (game->diceReady) {
    tapAt(game->dieSprite);
    return JNI_TRUE;
  }
  return JNI_FALSE;
}

}  // extern "C"
