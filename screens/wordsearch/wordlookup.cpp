// The scene `wordLookup`: checks one word against the word list on the
// device, or asks the word server for the words that letters allow.
#include <memory>
#include <nlohmann/json.hpp>

#include "game/dictionary.h"
#include "net/transport.h"
#include "net/word_messages.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {

// The last search's words, best first.
nlohmann::json WordsArray = nlohmann::json::array();

namespace {

void hideKeyboard() { pf::setKeyboardFocus(nullptr); }

// One form serves three questions: submit() picks one from the filled fields, answers a single
// word in the status line, and otherwise stores the server's list and lays it over the form as a
// page. Leaving goes through shared flags that tick() reads, so the buttons and field callbacks do
// not change the scene themselves.
class WordLookup : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    layOut();
    watcher_.start([this] { return tick(); });
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    // Also lowers the message flags if the list was still open, so that the next scene does not
    // start with them set.
    closeResult();
    view().clear();
    word_ = letters_ = required_ = minLength_ = maxLength_ = nullptr;
    status_ = nullptr;
  }

 private:
  void layOut() {
    pf::Group& g = view();
    float cx = static_cast<float>(xRange / 2), h = static_cast<float>(theHeight);
    float gap = static_cast<float>(theGap);
    auto panel = pf::newRoundedRect(&g, cx, static_cast<float>(topWorkArea + workRange / 2),
                                    static_cast<float>(xRange * 0.9),
                                    static_cast<float>(workRange * 0.96), 16);
    panel->fill = {1, 1, 1, 0.55f};
    float w = static_cast<float>(xRange * 0.8);
    float y = static_cast<float>(topWorkArea) + 0.9f * h;
    word_ = pf::newField(&g, "verify Word", cx, y, w, h);
    y += 1.3f * gap;
    letters_ = pf::newField(&g, "using these letters only", cx, y, w, h);
    y += gap;
    required_ = pf::newField(&g, "must include", cx, y, w, h);
    y += gap;
    float lengthW = static_cast<float>(xRange * 0.18);
    auto minLabel = pf::newText(&g, "min", static_cast<float>(xRange * 0.17), y,
                                static_cast<float>(theFontSize * 0.8));
    // The labels and both length fields share one row, so y stays put until the buttons. A field
    // is centred on its x: 0.34 with width 0.18 spans 0.25 to 0.43 of xRange, and the second spans
    // 0.64 to 0.82.
    minLength_ = pf::newField(&g, "", static_cast<float>(xRange * 0.34), y, lengthW, h);
    auto maxLabel = pf::newText(&g, "max", static_cast<float>(xRange * 0.56), y,
                                static_cast<float>(theFontSize * 0.8));
    maxLength_ = pf::newField(&g, "", static_cast<float>(xRange * 0.73), y, lengthW, h);
    minLabel->color = maxLabel->color = {0.2f, 0.12f, 0.05f, 1};
    minLength_->numeric = maxLength_->numeric = true;
    minLength_->name = "minLength";
    maxLength_->name = "maxLength";
    minLength_->text = "2";
    maxLength_->text = "15";
    for (auto* field : {word_.get(), letters_.get(), required_.get(), minLength_.get(), maxLength_.get()})
      field->onInput = [this](pf::FieldEvent e) {
        if (e == pf::FieldEvent::Submitted) submit();
      };
    y += 1.3f * gap;
    auto style = stdButtonStyle(static_cast<float>(theFontSize));
    float buttonW = static_cast<float>(xRange * 0.32);
    pf::newButton(&g, "Submit", static_cast<float>(xRange * 0.3), y, buttonW, h, style,
                  [this] { submit(); });
    // Only raises the flag; tick() does the leaving on a later run.
    pf::newButton(&g, "Back", static_cast<float>(xRange * 0.7), y, buttonW, h, style,
                  [] { executeBackup = true; });
    y += gap;
    status_ = pf::newText(&g, "", cx, y, static_cast<float>(theFontSize), false,
                          static_cast<float>(xRange * 0.85));
    status_->align = pf::Align::Center;
    status_->color = {0, 0, 0, 1};
    status_->name = "status";
  }

  // The first filled field wins: the word, then the letters, then the required letters. Once
  // letters are given, "must include" and "min" are not sent: "ABC" with min 4 and max 6 asks with
  // "ABC" and 6 alone. If all three are empty, nothing is sent and the status stays blank.
  void submit() {
    hideKeyboard();
    status_->setText("");
    std::string request;
    if (!word_->text.empty()) {
      needDictionary();
      status_->setText(word_->text + (dictionary.contains(word_->text) ? " is a valid word" : " is not valid"));
      return;
    }
    if (!letters_->text.empty()) {
      request = wordListRequest(letters_->text, maxLength_->text);
    } else if (!required_->text.empty()) {
      request = wordsWithRequest(required_->text, minLength_->text, maxLength_->text);
    } else {
      return;
    }
    WordListReply reply = readWordList(TCPManager2(request));
    // A failed reply leaves the previous WordsArray and the saved list as they were.
    if (!reply.ok) return;
    WordsArray = nlohmann::json::array();
    for (const WordScore& w : reply.words) WordsArray.push_back({{"word", w.word}, {"score", w.score}});
    // Saved before showResult(), which opens the list as a page from the documents folder.
    saveWordList(WordsArray);
    showResult();
  }

  void showResult() {
    // Drops an earlier list first, so that two layers never stack. This also shows the fields
    // again, so hiding them has to come after it.
    closeResult();
    pf::Group& g = view();
    // The fields would stand above the layer and take the touches meant to close the list.
    showFields(false);
    layer_ = touchLayer(&g, 0.5f, [this] { closeResult(); });
    layer_->name = "resultLayer";
    page_ = pf::newPage(&g, pf::documentsPath("wordList.htm"), static_cast<float>(xRange / 4),
                        static_cast<float>(contentCenterY), static_cast<float>(xRange * 0.5),
                        static_cast<float>(yRange * 0.8));
    // While clearMessage is up, tick() takes a back request as closing the list rather than
    // leaving the scene.
    clearMessage = activeMessage = true;
  }

  // May be called with nothing open: the flags are then left alone and the fields simply stay
  // visible.
  void closeResult() {
    if (page_) page_->removeSelf();
    if (layer_) layer_->removeSelf();
    if (page_ || layer_) clearMessage = activeMessage = false;
    page_ = nullptr;
    layer_ = nullptr;
    showFields(true);
  }

  void showFields(bool visible) {
    for (auto* field : {word_.get(), letters_.get(), required_.get(), minLength_.get(), maxLength_.get()})
      if (field) field->isVisible = visible;
  }

  // Returns true when the watching is over, false to be run again.
  bool tick() {
    if (resumingPlay) {
      goTo("helpMenu", 10);
      return true;
    }
    // Must come before the plain back check: it uses up the request, so one press closes the list
    // and a second one leaves.
    if (clearMessage && executeBackup) {
      hideKeyboard();
      closeResult();
      executeBackup = false;
      return false;
    }
    if (executeBackup) {
      executeBackup = false;
      hideKeyboard();
      goTo("helpMenu", 200);
      // Makes the check below end this same run with true, and lowers the flag again.
      killTimer = true;
    }
    if (killTimer) {
      killTimer = false;
      return true;
    }
    return false;
  }

  BackKeyWatcher watcher_;
  std::shared_ptr<pf::Field> word_, letters_, required_, minLength_, maxLength_;
  std::shared_ptr<pf::Text> status_;
  std::shared_ptr<pf::Rect> layer_;
  std::shared_ptr<pf::Page> page_;
};

pf::SceneRegistration registration("wordLookup", [] { return std::make_unique<WordLookup>(); });

}  // namespace
}  // namespace qm
