package ludotest;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * The library inside a real JVM: host calls into the host activity class, callbacks from Java
 * threads, the splash and a whole game. Run as: JvmHostTest CASE RESOURCE_DIR. Exits 1 on the
 * first failed check.
 */
public final class JvmHostTest {
    // The texts the driver sends, exactly as it writes them in UTF-8.
    static final String NAME = "Zoë 😀 名前";
    static final String TEXT = "Grüße, мир 🎲🚀";
    static final String WITH_NUL = "key\u0000zero 😀";

    static HostNatives natives;

    public static void main(String[] args) throws Exception {
        natives = (HostNatives) Class.forName(System.getProperty("ludo.hostClass"))
                .getField("NATIVES").get(null);
        Path writable = Files.createTempDirectory("ludo-jvm");
        try {
            Driver.open(writable.toString() + "/", args[1]);
            switch (args[0]) {
                case "hostCalls": hostCalls(); break;
                case "missingAndThrowing": missingAndThrowing(); break;
                case "callbacks": callbacks(); break;
                case "callbacksFromFourThreads": callbacksFromFourThreads(); break;
                case "unpack": unpack(args[1]); break;
                case "localGame": localGame(); break;
                case "manyHostCalls": manyHostCalls(); break;
                default: throw new IllegalArgumentException("no case " + args[0]);
            }
        } finally {
            try (Stream<Path> files = Files.walk(writable)) {
                files.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
        System.out.println(args[0] + ": passed");
    }

    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    static void checkEquals(Object expected, Object actual, String what) {
        check(expected.equals(actual), what + ": expected <" + expected + "> but was <" + actual + ">");
    }

    static List<Object> call(Object... parts) {
        return Arrays.asList(parts);
    }

    static List<String> lines(byte[] utf8) {
        // One line per entry, each ending in '\n'; decoded as standard UTF-8, not through JNI.
        String[] parts = new String(utf8, StandardCharsets.UTF_8).split("\n", -1);
        return Arrays.asList(parts).subList(0, parts.length - 1);
    }

    // Every host method, with its name, JNI signature (a wrong one is not found) and values.
    static void hostCalls() {
        HostLog.cachePath = "/cache/😀 ü";
        HostLog.fullUpdate = "{\"turn\":\"Zoë 😀\"}";
        List<String> answers = lines(Driver.callEveryHostMethod());
        List<List<Object>> expected = List.of(
                call("LoginToFacebook"),
                call("LogoutToFacebook"),
                call("IsFacebookLoggedIn"),
                call("CallFBAPI", "me", "GET", "id,name,email,first_name,installed,last_name", "me"),
                call("ShowLoadingScreen", "Loading..."),
                call("DismissLoadingScreen"),
                call("ShareImageLudo", TEXT),
                call("OpenURL", "http://127.0.0.1:5080/store?q=ü"),
                call("RequestReview"),
                call("VibrateDevice"),
                call("deleteSavedData"),
                call("UnzipResources", TEXT),
                call("GetCachePath"),
                call("GetRemoteConfigIntVal", NAME),
                call("GetRemoteConfigStringVal", WITH_NUL),
                call("GetRemoteConfigBoolVal", NAME),
                call("LogFirebaseEvent", NAME, "key", TEXT, true),
                call("SaveImageToGallery"),
                call("OpenShareActivityWithScore", 3000000000L),
                call("ShowMoreButton", -7),
                call("HideMoreButton"),
                call("LoginToGameCenter"),
                call("OpenAchievements"),
                call("OpenLeaderboard", NAME),
                call("UnlockAchievement", TEXT),
                call("SubmitHighScore", NAME, Integer.MAX_VALUE),
                call("IncrementAchievement", TEXT, Integer.MIN_VALUE),
                call("SocketConnection"),
                call("NewUserJoin", "u-17", NAME, 4, 500),
                call("CreateRoom", "u-17", NAME, "R2D2", 2, 100),
                call("JoinRoom", "u-18", TEXT, "R2D2", 3, 0),
                call("SocketDisconnect"),
                call("LeftGame"),
                call("sendDiceValue", 6),
                call("sendUserMoves", "secound", 6),
                call("FullUpdate"));
        List<List<Object>> calls = HostLog.takeCalls();
        for (int i = 0; i < Math.max(expected.size(), calls.size()); ++i) {
            checkEquals(i < expected.size() ? expected.get(i) : "nothing more",
                    i < calls.size() ? calls.get(i) : "nothing more", "host call " + i);
        }
        checkEquals(List.of("true", "/cache/😀 ü", "42", "value of " + WITH_NUL, "true",
                "{\"turn\":\"Zoë 😀\"}"), answers, "query answers");

        // A null text from the host reads as the empty text.
        HostLog.fullUpdate = null;
        HostLog.cachePath = null;
        checkEquals(List.of("true", "", "42", "value of " + WITH_NUL, "true", ""),
                lines(Driver.callEveryHostMethod()), "answers with null texts");
    }

    static void missingAndThrowing() {
        checkEquals(List.of("false", "-1", "[]"), lines(Driver.callMissingMethods()),
                "defaults of missing methods");
        checkEquals(List.of(), HostLog.takeCalls(), "calls that reached Java");

        // A method that throws: its exception is cleared and logged, queries give their default,
        // and every other call goes on working.
        HostLog.cachePath = "/cache";
        for (String name : List.of("IsFacebookLoggedIn", "GetCachePath", "GetRemoteConfigIntVal",
                "GetRemoteConfigStringVal", "VibrateDevice", "FullUpdate")) {
            HostLog.throwFrom(name);
        }
        List<String> answers = lines(Driver.callEveryHostMethod());
        checkEquals(List.of("false", "", "-1", "", "true", ""), answers,
                "answers of throwing queries");
        List<List<Object>> calls = HostLog.takeCalls();
        checkEquals(36, calls.size(), "calls made, throwing ones included");
        checkEquals(call("sendUserMoves", "secound", 6), calls.get(34), "a call after the throws");
        check(Driver.logContains("host: VibrateDevice threw java.lang.IllegalStateException: "
                + "VibrateDevice failed on purpose"), "the exception is logged");
    }

    // Each native callback, fired from a Java thread, reaches its listener on the engine thread
    // with its text intact.
    static void callbacks() throws Exception {
        Driver.listen();
        Thread host = new Thread(() -> {
            natives.SocketResponse("{\"connected\":true}");
            natives.JoinResponse(NAME);
            natives.StartResponse(TEXT);
            natives.NoUserResponse("nobody");
            natives.TurnResponse("{\"userId\":\"u-17\"}");
            natives.DiceResponse("{\"dice\":6}");
            natives.MoveResponse("move 😀");
            natives.KillResponse("kill");
            natives.LeftResponse("left");
            natives.WinResponse("win");
            natives.GameOverResponse("over");
            natives.TimeOverResponse(null);
            natives.MoveMissResponse();
            natives.SocketDisConnect();
            natives.OnFBLogin(true, NAME);
            natives.OnFBAPI("me", "{\"id\":\"7\",\"name\":\"" + NAME + "\"}");
            natives.NativeImageDownloaded(true);
            natives.NativeImageDownloaded(false);
            natives.nativeUnzipCallBack(false);
            natives.nativeUnzipCallBack(true);
        }, "host");
        host.start();
        host.join();
        checkEquals(0, Driver.receivedCount(), "nothing is delivered on the host's thread");
        checkEquals(1, Driver.zipFlag(), "the unpack flag, set by the host's thread itself");
        Driver.tick(1f / 60);
        checkEquals(List.of(
                "onSocketConnection {\"connected\":true}",
                "onNewUserJoin " + NAME,
                "onGameStart " + TEXT,
                "onNoUserFound nobody",
                "onTurnStart {\"userId\":\"u-17\"}",
                "onDiceValue {\"dice\":6}",
                "onMoveResponce move 😀",
                "onKillResponse kill",
                "onLeftResponse left",
                "onWinResponse win",
                "onGameOverResponse over",
                "onTimeOverResponse ",
                "onMoveMissResponse",
                "onSocketDisConnect",
                "onFBLogin true " + NAME,
                "onFBAPI me {\"id\":\"7\",\"name\":\"" + NAME + "\"}"),
                lines(Driver.received()), "deliveries");
        checkEquals(0, Driver.receivedOffEngineThread(), "deliveries off the engine thread");
        checkEquals(List.of("Image Downloaded...|Image has been downloaded to Gallery...",
                "|There is some problem in downloading the Image. Please try after some time.",
                "|There is some problem in downloading the Image. Please restart game"),
                lines(Driver.messageBoxes()), "message boxes");
    }

    // Four host threads at once, 2,500 messages each: every message arrives, on the engine thread,
    // and each thread's messages in the order it sent them.
    static void callbacksFromFourThreads() throws Exception {
        final int threads = 4;
        final int perThread = 2500;
        Driver.listen();
        List<Thread> senders = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            final int id = t;
            Thread sender = new Thread(() -> {
                for (int n = 0; n < perThread; ++n) {
                    String text = id + " " + n + " ü😀";
                    if (n % 2 == 0) {
                        natives.TurnResponse(text);
                    } else {
                        natives.DiceResponse(text);
                    }
                }
            }, "host-" + t);
            senders.add(sender);
        }
        senders.forEach(Thread::start);
        // The engine keeps running its frames while the messages arrive.
        while (senders.stream().anyMatch(Thread::isAlive)) {
            Driver.tick(1f / 60);
        }
        for (Thread sender : senders) {
            sender.join();
        }
        Driver.tick(1f / 60);
        List<String> received = lines(Driver.received());
        checkEquals(threads * perThread, received.size(), "messages delivered");
        checkEquals(0, Driver.receivedOffEngineThread(), "deliveries off the engine thread");
        int[] next = new int[threads];
        for (String line : received) {
            String[] parts = line.split(" ");
            int id = Integer.parseInt(parts[1]);
            int n = Integer.parseInt(parts[2]);
            checkEquals(next[id], n, "the next message of thread " + id);
            checkEquals(n % 2 == 0 ? "onTurnStart" : "onDiceValue", parts[0], "operation of " + line);
            checkEquals("ü😀", parts[3], "text of " + line);
            next[id] = n + 1;
        }
    }

    // The host unpacks on a thread of its own; the splash sees the notice and leads on.
    static void unpack(String resources) {
        HostLog.cachePath = resources;
        HostLog.unzipAnswer = true;
        check(Driver.launch(), "launch");
        checkEquals("testSplash", Driver.runningScreen(), "screen at launch");
        // The notice comes when the host's thread gets to it: wait for it, not for a number of
        // frames, and give that thread room to run between frames.
        long deadline = System.nanoTime() + 60_000_000_000L;
        while (Driver.runningScreen().equals("testSplash") && System.nanoTime() < deadline) {
            Driver.tick(1f / 60);
            try {
                Thread.sleep(1);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                break;
            }
        }
        checkEquals(1L, HostLog.takeCalls().stream()
                .filter(c -> c.get(0).equals("UnzipResources")).count(), "unpack requests");
        checkEquals(0, Driver.zipFlag(), "the splash took the notice");
        checkEquals("StartScreen", Driver.runningScreen(), "screen after the first unpack");
        checkEquals(1000, Driver.coins(), "first-run coins");
    }

    // A whole game against the computer, the player's seat played by touch, to its result popup.
    static void localGame() {
        check(Driver.startGameAgainstComputer(2), "the game screen is built");
        double seconds = 0;
        while (Driver.popup().isEmpty() && seconds < 4 * 3600) {
            Driver.playPlayerSeat();
            Driver.tick(0.25f);
            seconds += 0.25;
        }
        checkEquals("GameOverComputer", Driver.popup(), "the result popup");
        System.out.println("the game took " + seconds + " s of game time");
    }

    // 100,000 host calls in one native frame leave no local reference behind (the JVM's JNI
    // checks report any that pile up); a thread the VM never saw is attached for each call only.
    static void manyHostCalls() {
        checkEquals(50000, Driver.callManyTimes(100000), "answered queries");
        checkEquals(100000, HostLog.callCount(), "calls that reached Java");
        HostLog.takeCalls();
        HostLog.cachePath = "/cache";
        checkEquals(1000, Driver.callFromNativeThread(1000), "calls from a native thread");
    }
}
