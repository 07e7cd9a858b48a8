/*
 * Downloads a picture over HTTP into an existing sprite, and builds masked account pictures on top
 * of that. updateWithUrl sends the request and returns; the answer comes later to
 * onPictureDownloaded, which checks the transfer, the status and the decoding in turn before it
 * touches the sprite. addAccountPicture checks the id before it creates or requests anything.
 */
#include "game/app/SpriteEx.h"

#include <algorithm>
#include <cctype>

#include "game/app/GameConfig.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/HttpRequest.h"
#include "platform/engine/services/HttpResponse.h"
#include "platform/engine/services/Image.h"
#include "platform/engine/services/Texture2D.h"

engine::RefPtr<SpriteEx> SpriteEx::create() {
  return engine::createNode<SpriteEx>();
}

void SpriteEx::updateWithUrl(const std::string& url) {
  auto request = engine::HttpRequest::create();
  request->setRequestType(engine::HttpRequest::Type::GET);
  request->setUrl(url);
  // The lambda captures a bare `this`; the reference passed beside it is what keeps that pointer
  // valid until the answer comes, so the two belong together.
  request->setResponseCallback(engine::RefPtr<engine::Ref>(this),
                               [this](engine::HttpClient* client, engine::HttpResponse* response) {
                                 onPictureDownloaded(client, response);
                               });
  engine::HttpClient::shared().send(std::move(request));
}

void SpriteEx::onPictureDownloaded(engine::HttpClient*, engine::HttpResponse* response) {
  if (!response || !response->isSucceed()) {
    engine::log("r-> picture download failed");
    return;
  }
  // A completed transfer can still carry an error page, so the body counts as a picture only for
  // 200 to 299; a 404 stops here.
  const long status = response->getResponseCode();
  if (status < 200 || status > 299) {
    engine::log("r-> picture download answered %ld", status);
    return;
  }
  const std::string& data = response->getResponseData();
  auto image = engine::Image::fromData(reinterpret_cast<const unsigned char*>(data.data()),
                                       data.size(), engine::Image::kDownloadLimits);
  // A picture that does not decode whole within the download limits keeps the one the sprite
  // already has.
  // The address may carry an account id, so it does not become the picture's name.
  auto texture = image ? engine::Texture2D::fromImage(image, "downloaded picture") : nullptr;
  if (!texture) {
    engine::log("r-> downloaded picture could not be decoded (%zu bytes)", data.size());
    return;
  }
  initWithTexture(texture);
}

bool isPlainAccountId(const std::string& id) {
  constexpr std::size_t kMaxIdLength = 64;
  // The lambda takes unsigned char because isalnum is undefined for the negative values a plain
  // char can hold. Refusing "/", "?" and "&" keeps the id a single path segment of the address.
  return !id.empty() && id.size() <= kMaxIdLength &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

AccountPicture addAccountPicture(engine::Node* parent, const std::string& accountId,
                                 const std::string& mask, engine::Vec2 at, engine::Vec2 scale,
                                 int z) {
  if (!isPlainAccountId(accountId))
    return {};
  auto picture = SpriteEx::create();
  auto stencil = engine::Sprite::create(mask);
  if (!picture || !stencil)
    return {};
  picture->setPosition(at);
  picture->setScale(scale.x, scale.y);
  picture->updateWithUrl(GameConfig::pictureHost() + "/" + accountId +
                         "/picture?width=200&height=200");
  // Mask and picture are both placed in the clipping node's own space, so they need the same
  // position. `scale` applies to the picture alone; the mask keeps its size.
  stencil->setPosition(at);
  auto clip = engine::ClippingNode::create(stencil.get());
  clip->setInverted(false);
  clip->setAlphaThreshold(0);
  clip->addChild(picture.get());
  parent->addChild(clip.get(), z);
  return {clip.get(), picture.get()};
}
