// The listener through which Facebook sign-in outcomes and Graph API answers reach the screen
// that waits for them. Screens take it as a second base beside their screen base.
#pragma once

#include <string>

class MyFacebookListener {
 public:
  // The outcome of a Facebook sign-in and the host's text about it.
  virtual void onFBLogin(bool isLogin, const std::string& message) = 0;
  // The answer to a Graph API call: the request name given to CallFBAPI and the JSON response.
  virtual void onFBAPI(const std::string& requestName, const std::string& response) = 0;

 protected:
  // The slot never owns its listener, so nothing deletes a screen through this interface. A
  // listener that dies while still in the slot empties it, so no answer reaches it.
  ~MyFacebookListener();
};
