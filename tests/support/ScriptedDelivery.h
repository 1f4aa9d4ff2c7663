#pragma once
// Delivery actions a test scripts, answering from plain fields and recording the route taken.
#include <optional>
#include <string>
#include <vector>

#include "app/DeliveryDecision.h"

namespace quillon::test {

struct ScriptedDelivery {
    bool trusted = true;
    bool secureInput = false;
    std::int32_t ownPID = 1;
    bool targetUnchanged = true;
    // The target check, or the direct route's, waited out a target that stayed silent.
    bool targetSilent = false;
    bool routeSilent = false;
    // The same, waited out the target's own menu holding its focus.
    bool targetMenu = false;
    bool routeMenu = false;
    bool secureField = false;
    bool prefersTyping = false;
    Injector::DirectResult direct = Injector::DirectResult::submitted;
    Injector::PasteOutcome paste = Injector::PasteOutcome::watched;
    bool copyWorks = true;
    // The paste key of the application the user is in; by default the workspace's front one's,
    // as the notice's.
    std::optional<platform::PasteKey> frontKey;
    bool primarySelectionWorks = true;
    std::vector<std::string> steps;  // "type", "insert", "paste", "copy", "primary" with the text
    // What the last paste was to tell should its watch end without the field showing the text.
    Injector::PasteUnseen pasteUnseen;

    DeliveryActions actions() {
        DeliveryActions a;
        a.accessibilityTrusted = [this] { return trusted; };
        a.secureInputActive = [this](const std::optional<Injector::TargetSnapshot>&) { return secureInput; };
        a.ownPID = [this] { return ownPID; };
        a.isTargetUnchanged = [this](const Injector::TargetSnapshot&, Injector::TargetWait* wait) {
            gaveUp(wait, targetSilent, targetMenu);
            return targetUnchanged;
        };
        a.isSecureTextField = [this](const platform::AccessibleElement&) { return secureField; };
        a.selectedRange = [](const platform::AccessibleElement&) { return std::optional<platform::TextRange>(); };
        a.prefersUnicodeTyping = [this](const std::optional<Injector::TargetSnapshot>&) { return prefersTyping; };
        a.typeUnicode = [this](const std::string& text, const Injector::TargetSnapshot&, Injector::TargetWait* wait) {
            steps.push_back("type " + text);
            return route(wait);
        };
        a.insertViaAccessibility = [this](const std::string& text, const Injector::TargetSnapshot&,
                                          Injector::TargetWait* wait) {
            steps.push_back("insert " + text);
            return route(wait);
        };
        a.pasteAndVerify = [this](const std::string& text, const Injector::TargetSnapshot&, Injector::TargetWait*,
                                  Injector::PasteUnseen unseen, Injector::PasteDone done, Injector::PendingDelivery*) {
            steps.push_back("paste " + text);
            pasteUnseen = std::move(unseen);
            done(paste);
            return paste;
        };
        a.copyToClipboard = [this](const std::string& text) {
            steps.push_back("copy " + text);
            return copyWorks;
        };
        a.pasteKeyInFront = [this] { return frontKey ? *frontKey : quillon::pasteKeyInFront(); };
        a.copyToPrimarySelection = [this](const std::string& text) {
            steps.push_back("primary " + text);
            return primarySelectionWorks;
        };
        return a;
    }

private:
    static void gaveUp(Injector::TargetWait* wait, bool silent, bool menu) {
        if (!wait) return;
        if (silent) wait->giveUp(Injector::TargetWait::Reason::silence);
        if (menu) wait->giveUp(Injector::TargetWait::Reason::menu);
    }
    Injector::DirectResult route(Injector::TargetWait* wait) const {
        gaveUp(wait, routeSilent, routeMenu);
        return direct;
    }
};

}  // namespace quillon::test
