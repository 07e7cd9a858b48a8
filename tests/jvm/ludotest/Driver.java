package ludotest;

/**
 * The test driver's native entry (libludo_jvm_driver.so, linked against libludo.so): runs the
 * engine on the calling thread and makes the library's host calls from there.
 */
public final class Driver {
    private Driver() {}

    static {
        // The library first, as an application loads it: its JNI_OnLoad keeps the VM.
        System.loadLibrary("ludo");
        System.loadLibrary("ludo_jvm_driver");
    }

    /** A fresh engine: writable folder and settings store, resources on the search path. */
    public static native void open(String writableDir, String resourceDir);
    /** One frame of the engine loop, on the calling thread, which becomes the engine thread. */
    public static native void tick(float seconds);

    public static native byte[] callEveryHostMethod();
    public static native byte[] callMissingMethods();
    public static native int callManyTimes(int count);
    public static native int callFromNativeThread(int count);

    /** Registers recording listeners for match messages and sign-in answers. */
    public static native void listen();
    public static native byte[] received();
    public static native int receivedCount();
    public static native int receivedOffEngineThread();
    public static native byte[] messageBoxes();
    public static native boolean logContains(String text);

    public static native boolean launch();
    public static native int zipFlag();
    public static native String runningScreen();
    public static native String popup();
    public static native int coins();
    public static native boolean startGameAgainstComputer(int players);
    public static native boolean playPlayerSeat();
}
