/*
 * Supplies a screen reader with announcements, a job's progress as a number and as a sentence, and
 * the handlers of pressable choices and painted areas. The handlers hold functions instead of
 * values, so an answer comes from the owner's state at the moment of the question. An announcement
 * goes to JUCE first and then to one listener, kept in a static that the setter and the speaker
 * share.
 */
#include "ui/Accessibility.h"
#include "store/Job.h"

#include <cmath>

namespace a11y
{
    namespace
    {
        // Returns a reference, so the setter can replace the function in place. Being local to the
        // function, the static is built at the first call and does not depend on the start order
        // of other globals.
        std::function<void (const juce::String&)>& announcementListener()
        {
            static std::function<void (const juce::String&)> listener;
            return listener;
        }

        /** The handler of a painted area: its name and value come from the owner's functions. */
        class PaintedAreaHandler : public juce::AccessibilityHandler
        {
        public:
            PaintedAreaHandler (juce::Component& c, juce::AccessibilityRole roleIn, std::function<juce::String()> nameIn,
                                std::unique_ptr<juce::AccessibilityValueInterface> value)
                : juce::AccessibilityHandler (c, roleIn, {}, { std::move (value) }), name (std::move (nameIn))
            {
            }

            // The state stays JUCE's default: its tree leaves out what is not "focusable",
            // though the keyboard never stops here (the component wants no focus).
            juce::String getTitle() const override      { return name(); }

        private:
            std::function<juce::String()> name;
        };

        class ChoiceHandler : public juce::AccessibilityHandler
        {
        public:
            // The base is built before the selected member, so isSelected can still be tested for
            // the role here and is moved from only afterwards.
            ChoiceHandler (juce::Component& c, std::function<void()> press, std::function<bool()> isSelected)
                : juce::AccessibilityHandler (c, isSelected != nullptr ? juce::AccessibilityRole::radioButton
                                                                       : juce::AccessibilityRole::button,
                                              juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, std::move (press))),
                  selected (std::move (isSelected))
            {
            }

            juce::String getTitle() const override
            {
                // A title set on the component wins; a button without one is named by its visible
                // text.
                if (auto* button = dynamic_cast<const juce::Button*> (&getComponent()); button != nullptr && getComponent().getTitle().isEmpty())
                    return button->getButtonText();

                return getComponent().getTitle();
            }

            juce::AccessibleState getCurrentState() const override
            {
                auto state = juce::AccessibilityHandler::getCurrentState();

                if (selected != nullptr)
                {
                    // Checkable is set even while unchecked, so that "not chosen" can be told from
                    // a control that has no such state.
                    state = state.withCheckable();

                    if (selected())
                        state = state.withChecked();
                }

                return state;
            }

        private:
            std::function<bool()> selected;
        };
    }

    std::unique_ptr<juce::AccessibilityHandler> choiceHandler (juce::Component& c, std::function<void()> press,
                                                               std::function<bool()> selected)
    {
        return std::make_unique<ChoiceHandler> (c, std::move (press), std::move (selected));
    }

    void TabButton::setSelected (bool isSelected)
    {
        if (selected == isSelected)
            return;

        // Stored before the event goes out, because a reader that reacts to it asks the handler,
        // which reads this field.
        selected = isSelected;

        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }

    std::unique_ptr<juce::AccessibilityHandler> TabButton::createAccessibilityHandler()
    {
        // A press takes the button's ordinary click path, so onClick runs as it does for the
        // mouse.
        return choiceHandler (*this, [this] { triggerClick(); }, [this] { return selected; });
    }

    void announce (const juce::String& text)
    {
        if (text.isEmpty())
            return;

        juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);

        if (auto& listener = announcementListener())
            listener (text);
    }

    void setAnnouncementListener (std::function<void (const juce::String&)> listener)
    {
        announcementListener() = std::move (listener);
    }

    double progressValue (const Job& job)
    {
        // A negative fraction means unknown and gives 0. Otherwise 0.426 becomes 42.6 and then 43,
        // and 1.2 is held at 100.
        return job.progress >= 0.0f ? juce::jlimit (0.0, 100.0, std::nearbyint ((double) job.progress * 100.0)) : 0.0;
    }

    juce::String progressText (const Job& job)
    {
        if (job.progress < 0.0f)
            return job.status;

        // "Baixando 3,1 MB de 7,0 MB  (3,1 MB/s)" is said as "Baixando 42%, 3,1 MB/s".
        const auto step = job.status.upToFirstOccurrenceOf (" ", false, false).trim();
        // An empty status leaves the percentage alone, without a leading space.
        auto text = (step.isNotEmpty() ? step + " " : juce::String()) + juce::String ((int) progressValue (job)) + "%";
        const auto rate = job.status.fromLastOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false).trim();

        // The test for a bracket is needed: without one, fromLastOccurrenceOf returns the whole
        // status, which would then be spoken again after the percentage.
        if (job.status.containsChar ('(') && rate.isNotEmpty())
            text << ", " << rate;

        return text;
    }

    //==============================================================================
    ProgressValue::ProgressValue (std::function<double()> v, std::function<juce::String()> t)
        : value (std::move (v)), text (std::move (t))
    {
    }

    //==============================================================================
    PaintedArea::PaintedArea (juce::AccessibilityRole r, std::function<juce::String()> n,
                              std::function<double()> v, std::function<juce::String()> vt)
        : role (r), name (std::move (n)), value (std::move (v)), valueText (std::move (vt))
    {
        setInterceptsMouseClicks (false, false);
        setWantsKeyboardFocus (false);
    }

    std::unique_ptr<juce::AccessibilityHandler> PaintedArea::createAccessibilityHandler()
    {
        std::unique_ptr<juce::AccessibilityValueInterface> valueInterface;

        // Without a value function the area has only a name; without a value text the name serves
        // as the text. The functions are copied, since JUCE may ask for a handler more than once.
        if (value != nullptr)
            valueInterface = std::make_unique<ProgressValue> (value, valueText != nullptr ? valueText : name);

        return std::make_unique<PaintedAreaHandler> (*this, role, name, std::move (valueInterface));
    }
}
