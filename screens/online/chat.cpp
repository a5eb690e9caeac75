// The overlay `chatOverlay`: the chat of one daily or custom challenge game
// over its results screen. It shows the leader and the best word, the lines
// with their ages, refreshes every 10 seconds and posts what the player types.
#include <functional>
#include <memory>
#include <string>

#include "net/transport.h"
#include "net/word_messages.h"
#include "screens/online/chat_text.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"

namespace qm {
namespace {

constexpr int kRefreshMs = 10000;

// The status line of the screen below, found by its name.
pf::Text* statusBelow(pf::Group& group) {
  for (const pf::Ref& child : group.children()) {
    if (child->kind == pf::Kind::Text && child->name == "status") return static_cast<pf::Text*>(child.get());
    if (child->kind == pf::Kind::Group)
      if (pf::Text* found = statusBelow(static_cast<pf::Group&>(*child))) return found;
  }
  return nullptr;
}

class ChatOverlay : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    inChatOverlay = true;
    cursor_ = std::string(firstChatCursor);
    running_.clear();
    layOut();
    fetch(true);
    refresh_ = pf::timerPerform(
        kRefreshMs, [this](pf::TimerId) { fetch(atEnd()); }, 0);
    watcher_.start([this] {
      if (executeBackup) close();
      return closing_;
    });
  }

  void left() override {
    for (pf::TimerId* id : {&refresh_, &scroll_}) {
      if (*id) pf::timerCancel(*id);
      *id = 0;
    }
    watcher_.stop();
    inChatOverlay = false;
    view().clear();
  }

 private:
  void layOut() {
    pf::Group& g = view();
    float w = static_cast<float>(xRange), h = static_cast<float>(yRange);
    float top = static_cast<float>(absoluteYtop + 0.1 * yRange);
    float panelW = 0.7f * w;
    auto panel = pf::newRect(&g, panelW / 2, top + 0.425f * h, panelW, 0.85f * h);
    panel->fill = {1, 0.97f, 0.9f, 1};
    panel->alpha = 0.7f;
    panel->name = "chatPanel";
    float small = static_cast<float>(theFontSize * 0.8);
    heading_ = pf::newText(&g, "", panelW / 2, top + 0.06f * h, small, true, panelW * 0.94f);
    heading_->align = pf::Align::Center;
    heading_->color = {0.3f, 0.15f, 0.05f, 1};
    heading_->name = "chatHeading";
    const pf::Device& d = pf::device();
    layer_ = pf::newRect(&g, d.contentWidth / 2, d.contentHeight / 2, d.contentWidth, d.contentHeight);
    layer_->fill = {0, 0, 0, 1};
    layer_->alpha = 0.2f;
    layer_->name = "chatLayer";
    // Closes from the moment the finger touches down.
    layer_->onTouch = [this](const pf::Touch& t) {
      if (t.phase == pf::Phase::Began) close();
      return true;
    };
    area_ = pf::newList(&g, 0, top + 0.13f * h, panelW, 0.7f * h);
    area_->background = {1, 1, 1, 0};
    area_->name = "chatArea";
    area_->insertRow(1, "", {1, 1, 1, 0});
    // Small letters, smaller still where a poster's line with its gap and a
    // long age would not fit on one line of the panel.
    float lineSize = small, room = panelW - 16;
    const std::string widest = "mm:" + chatGap(2) + "59m 59s ago";
    while (lineSize > 8 && pf::textWidth(widest, lineSize) > room) lineSize -= 0.5f;
    text_ = pf::newText(area_->rows()[0].content.get(), "", 8, 0, lineSize, false, room);
    text_->anchorX = text_->anchorY = 0;
    text_->color = {0.1f, 0.05f, 0.02f, 1};
    text_->name = "chatText";
    field_ = pf::newField(&g, "chat", w / 2, static_cast<float>(absoluteYtop + 0.05 * yRange), 0.8f * w,
                          static_cast<float>(std::min(theHeight * 0.9, 0.08 * yRange)));
    field_->fontSize = small;
    field_->onInput = [this](pf::FieldEvent e) {
      if (e == pf::FieldEvent::Submitted) post();
    };
  }

  // Scrolled to the end: the content's offset is at most the area's height
  // minus the running text's height.
  bool atEnd() const { return area_->scrollY <= area_->height - text_->height; }

  void fetch(bool follow) {
    ChatReply reply =
        readChat(TCPManager2(chatRequest(globalParams.challengeGameId, cursor_, globalParams.gameType)));
    if (!reply.ok) {
      if (pf::Text* status = statusBelow(pf::stage())) status->setText("Not Connected to Server");
      return;
    }
    take(reply, follow);
  }

  void post() {
    if (field_->text.empty()) return;
    const GlobalParams& gp = globalParams;
    ChatReply reply = readPostChat(
        TCPManager2(postChatRequest(gp.challengeGameId, gp.userId, field_->text, cursor_, gp.gameType)));
    if (!reply.ok) return;  // the text stays, to be sent again
    take(reply, true);
    field_->text.clear();
    pf::setKeyboardFocus(nullptr);
  }

  void take(const ChatReply& reply, bool follow) {
    cursor_ = reply.nextDate;
    heading_->setText(chatHeading(reply));
    std::string added = chatLinesText(reply.lines);
    if (added.empty()) return;
    running_ += added;
    text_->setText(running_);
    area_->rows()[0].height = text_->height + 10;
    if (follow && text_->height > area_->height) scrollTo(area_->height - area_->rows()[0].height);
  }

  // Scrolls the chat area to the offset over 500 ms.
  void scrollTo(float target) {
    constexpr int kSteps = 10;
    if (scroll_) pf::timerCancel(scroll_);
    scrollFrom_ = area_->scrollY;
    scrollTarget_ = target;
    scrollStep_ = 0;
    scroll_ = pf::timerPerform(
        500 / kSteps,
        [this](pf::TimerId) {
          float done = static_cast<float>(++scrollStep_) / kSteps;
          area_->scrollY = scrollFrom_ + (scrollTarget_ - scrollFrom_) * done;
          if (scrollStep_ == kSteps) scroll_ = 0;
        },
        kSteps);
  }

  void close() {
    if (closing_) return;
    closing_ = true;
    executeBackup = false;
    inChatOverlay = false;
    pf::setKeyboardFocus(nullptr);
    if (layer_) layer_->removeSelf();
    if (refresh_) pf::timerCancel(refresh_);
    refresh_ = 0;
    pf::hideOverlay();
  }

  std::string cursor_, running_;
  bool closing_ = false;
  pf::TimerId refresh_ = 0, scroll_ = 0;
  float scrollFrom_ = 0, scrollTarget_ = 0;
  int scrollStep_ = 0;
  BackKeyWatcher watcher_;
  std::shared_ptr<pf::Rect> layer_;
  std::shared_ptr<pf::Text> heading_, text_;
  std::shared_ptr<pf::List> area_;
  std::shared_ptr<pf::Field> field_;
};

pf::SceneRegistration registration("chatOverlay", [] { return std::make_unique<ChatOverlay>(); });

}  // namespace
}  // namespace qm
