package ludotest;

/** The library's native methods of the host activity class, whatever the class is named. */
public interface HostNatives {
    void SocketResponse(String message);
    void JoinResponse(String message);
    void StartResponse(String message);
    void NoUserResponse(String message);
    void TurnResponse(String message);
    void DiceResponse(String message);
    void MoveResponse(String message);
    void KillResponse(String message);
    void LeftResponse(String message);
    void WinResponse(String message);
    void GameOverResponse(String message);
    void TimeOverResponse(String message);
    void MoveMissResponse();
    void SocketDisConnect();
    void OnFBLogin(boolean isLogin, String message);
    void OnFBAPI(String requestName, String response);
    void NativeImageDownloaded(boolean saved);
    void nativeUnzipCallBack(boolean ok);
}
