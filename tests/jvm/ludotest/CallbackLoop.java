package ludotest;

/** Fires one of the library's callbacks many times from Java, for the benchmark. */
public final class CallbackLoop {
    private CallbackLoop() {}

    private static HostNatives natives;

    public static void fire(int count, String message) throws ReflectiveOperationException {
        if (natives == null) {
            natives = (HostNatives) Class.forName(System.getProperty("ludo.hostClass"))
                    .getField("NATIVES").get(null);
        }
        for (int i = 0; i < count; ++i) {
            natives.TurnResponse(message);
        }
    }
}
