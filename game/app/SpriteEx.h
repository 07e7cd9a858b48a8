// A sprite that fetches its picture from a web address (players' profile pictures). It starts
// empty and takes the picture once the download has answered; a download that fails or does not
// decode leaves it as it was.
#pragma once

#include <string>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {
class ClippingNode;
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

// An account id becomes part of a picture address, so only plain ids (letters and digits, at
// most 64) are used.
bool isPlainAccountId(const std::string& id);

// An account's profile picture from the picture service, clipped by the mask picture `mask`:
// both at `at`, the picture scaled by `scale`, the clipping node added to `parent` at `z`.
// Nothing is built or added for an id that is not plain; the caller shows its built-in avatar.
struct AccountPicture {
  engine::ClippingNode* clip = nullptr;
  SpriteEx* picture = nullptr;
};
AccountPicture addAccountPicture(engine::Node* parent, const std::string& accountId,
                                 const std::string& mask, engine::Vec2 at, engine::Vec2 scale,
                                 int z);
