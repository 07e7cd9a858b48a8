// A sprite that fetches its picture from a web address (players' profile pictures). It starts
// empty and takes the picture once the download has answered; a download that fails or does not
// decode leaves it as it was.
#pragma once

#include <string>

#include "platform/engine/base/Ref.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {
class HttpClient;
class HttpResponse;
}  // namespace engine

class SpriteEx : public engine::Sprite {
 public:
  static engine::RefPtr<SpriteEx> create();

  // Starts a GET of `url` (no headers, no tag, no loading overlay). The request keeps this
  // sprite alive until its answer has been handled, so leaving the screen early is safe.
  void updateWithUrl(const std::string& url);

 private:
  void onPictureDownloaded(engine::HttpClient* client, engine::HttpResponse* response);
};
