// What the host boundary costs through a real JVM against the in-process host: one host call
// from the library into the host activity class, and one native callback from Java into the
// library (copy and queue; the delivery on the next frame is not counted).
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/jni/LudoNatives.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/HostRegistry.h"
#include "platform/host/NativeMethods.h"
#include "platform/host/jni/JniEnv.h"
#include "platform/host/jni/JniHost.h"
#include "platform/host/jni/JniText.h"

namespace {

// Large enough to spread the per-round cost of pausing the timer, and of the single call into
// Java, over many callbacks.
constexpr int kCallbacksPerRound = 1000;
const char* const kCachePath = "/data/cache";
// Holds text beyond ASCII on purpose: the emoji is four bytes in UTF-8 but a surrogate pair in a
// Java string, so the conversion has more to do than widen bytes.
const char* const kMessage = "{\"userId\":\"u-17\",\"name\":\"Zoë 😀\"}";

// One VM for the whole program, with the Java test host on its class path and the callback
// under test registered on it (this program holds the game statically; there is no libludo.so
// for the VM to find it in).
struct Vm {
  // Creating the VM attaches the creating thread, and env belongs to that thread alone, so the
  // benchmarks that use it must run there.
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  host::jni::JniHost hostClass{LUDO_HOST_ACTIVITY_CLASS};

  Vm() {
    std::string classPath = "-Djava.class.path=" LUDO_JVM_CLASSES;
    std::string hostProperty = "-Dludo.hostClass=" LUDO_HOST_ACTIVITY_CLASS;
    // The options point into the two strings above, which therefore have to outlive the
    // JNI_CreateJavaVM call.
    JavaVMOption options[2] = {{classPath.data(), nullptr}, {hostProperty.data(), nullptr}};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
      std::fprintf(stderr, "bench_jni: no Java VM\n");
      std::exit(1);
    }
    host::jni::setJavaVm(vm);
    jclass activity = env->FindClass(hostClass.className().c_str());
    // The name and signature must match a native method declared by the Java class, or
    // RegisterNatives fails and the program exits.
    JNINativeMethod turn{const_cast<char*>("TurnResponse"),
                         const_cast<char*>("(Ljava/lang/String;)V"),
                         reinterpret_cast<void*>(&LUDO_NATIVE(TurnResponse))};
    if (!activity || env->RegisterNatives(activity, &turn, 1) != 0) {
      std::fprintf(stderr, "bench_jni: the host activity class is not on the class path\n");
      std::exit(1);
    }
    // No Java frame returns here to release local references, so they are deleted by hand.
    env->DeleteLocalRef(activity);
    jclass log = env->FindClass("ludotest/HostLog");
    env->SetStaticBooleanField(log, env->GetStaticFieldID(log, "recording", "Z"), JNI_FALSE);
    // The same path that the in-process host returns, so that both hosts are set up with equal
    // text.
    jstring cache = host::jni::newJavaString(env, kCachePath);
    env->SetStaticObjectField(log, env->GetStaticFieldID(log, "cachePath", "Ljava/lang/String;"),
                              cache);
    env->DeleteLocalRef(cache);
    env->DeleteLocalRef(log);
  }
};

// The VM starts on first use and stays for the rest of the program; each benchmark reaches it
// before its timed loop, so start-up is not measured.
Vm& vm() {
  static Vm instance;
  return instance;
}

// The handlers do next to nothing, which leaves the cost of the call path itself. The static flag
// makes the registration run once, however often a benchmark asks for the host.
host::HostRegistry& inProcessHost() {
  static host::HostRegistry registry;
  static const bool registered = [] {
    auto nothing = [](const std::vector<host::HostValue>&) { return host::HostValue{}; };
    registry.registerStaticMethod("VibrateDevice", "()V", nothing);
    registry.registerStaticMethod("ShowLoadingScreen", "(Ljava/lang/String;)V", nothing);
    registry.registerStaticMethod("GetCachePath", "()Ljava/lang/String;",
                                  [](const std::vector<host::HostValue>&) {
                                    return host::HostValue{std::string(kCachePath)};
                                  });
    return true;
  }();
  (void)registered;
  return registry;
}

// Only the chosen branch is evaluated, so a run with jni 0 does not start the VM. The cast gives
// both branches the common base type.
void useHost(bool jni) {
  host::setHost(jni ? static_cast<host::HostClass*>(&vm().hostClass) : &inProcessHost());
}

// The argument picks the host: 0 for the in-process registry, 1 for the JVM. The host is reset
// afterwards so that no later benchmark inherits it.
void BM_HostCall_NoArguments(benchmark::State& state) {
  useHost(state.range(0) != 0);
  for (auto _ : state)
    NativeInterface::VibrateDevice();
  host::setHost(nullptr);
}
BENCHMARK(BM_HostCall_NoArguments)->ArgName("jni")->Arg(0)->Arg(1);

void BM_HostCall_TextArgument(benchmark::State& state) {
  useHost(state.range(0) != 0);
  for (auto _ : state)
    NativeInterface::ShowLoadingScreen("Loading...");
  host::setHost(nullptr);
}
BENCHMARK(BM_HostCall_TextArgument)->ArgName("jni")->Arg(0)->Arg(1);

void BM_HostCall_TextResult(benchmark::State& state) {
  useHost(state.range(0) != 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(NativeInterface::GetCachePath());
  host::setHost(nullptr);
}
BENCHMARK(BM_HostCall_TextResult)->ArgName("jni")->Arg(0)->Arg(1);

// Drops the queued callbacks without delivering them, off the clock. Without this the queue would
// keep growing from round to round.
void drainQueue(benchmark::State& state) {
  state.PauseTiming();
  engine::TaskQueue::shared().clear();
  state.ResumeTiming();
}

// One round is kCallbacksPerRound callbacks; items per second is callbacks per second.
void BM_Callback_InProcess(benchmark::State& state) {
  // Lets callNativeMethod find the callback by name and signature; undone at the end of the
  // benchmark.
  Ludo::registerNativeCallbacks();
  const std::vector<host::HostValue> args{std::string(kMessage)};
  for (auto _ : state) {
    for (int i = 0; i < kCallbacksPerRound; ++i)
      host::callNativeMethod("TurnResponse", "(Ljava/lang/String;)V", args);
    drainQueue(state);
  }
  state.SetItemsProcessed(state.iterations() * kCallbacksPerRound);
  host::unregisterAllNativeMethods();
}
BENCHMARK(BM_Callback_InProcess);

// Java is entered once per round with the callback count, so the figure is mainly the way from
// Java into the library. The callback is the one that Vm registered on the host activity class.
void BM_Callback_FromJava(benchmark::State& state) {
  JNIEnv* env = vm().env;
  jclass loop = env->FindClass("ludotest/CallbackLoop");
  jmethodID fire = env->GetStaticMethodID(loop, "fire", "(ILjava/lang/String;)V");
  jstring message = host::jni::newJavaString(env, kMessage);
  for (auto _ : state) {
    env->CallStaticVoidMethod(loop, fire, kCallbacksPerRound, message);
    drainQueue(state);
  }
  // ExceptionDescribe prints the stack trace and also clears the pending exception.
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    state.SkipWithError("the callback loop threw");
  }
  state.SetItemsProcessed(state.iterations() * kCallbacksPerRound);
  env->DeleteLocalRef(message);
  env->DeleteLocalRef(loop);
}
BENCHMARK(BM_Callback_FromJava);

}  // namespace
