package ludotest;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/** What the host activity class was asked, what its queries answer, and which methods throw. */
public final class HostLog {
    private HostLog() {}

    private static final List<List<Object>> calls = new ArrayList<>();
    private static final Set<String> throwing = new HashSet<>();

    public static volatile boolean loggedIn = true;
    public static volatile String cachePath = "";
    public static volatile String fullUpdate = null;
    /** Off for benchmarks, which make millions of calls. */
    public static volatile boolean recording = true;
    /** How UnzipResources answers from its own thread; null: it never answers. */
    public static volatile Boolean unzipAnswer = null;

    /** Records a call (its name, then its arguments) and throws when the method is set to. */
    public static void record(String name, Object... args) {
        if (!recording) {
            return;
        }
        List<Object> call = new ArrayList<>();
        call.add(name);
        call.addAll(Arrays.asList(args));
        synchronized (calls) {
            calls.add(call);
        }
        boolean fail;
        synchronized (throwing) {
            fail = throwing.contains(name);
        }
        if (fail) {
            throw new IllegalStateException(name + " failed on purpose");
        }
    }

    public static void throwFrom(String name) {
        synchronized (throwing) {
            throwing.add(name);
        }
    }

    public static List<List<Object>> takeCalls() {
        synchronized (calls) {
            List<List<Object>> taken = new ArrayList<>(calls);
            calls.clear();
            return taken;
        }
    }

    public static int callCount() {
        synchronized (calls) {
            return calls.size();
        }
    }
}
