/*
 * Drives the login view without a network: its send step is replaced by one that files each form
 * in sent and its completion in pending, so a test decides when and how a request is answered. A
 * typical test makes a view, types into its editors, submits, checks what was recorded and then
 * calls the completion. One test keeps the real send step and goes through the Store to a closed
 * port. The layout is checked as plain rectangles from computeLayout, and the painting by reading
 * pixels of a snapshot at those same coordinates.
 */
#include "ui/LoginView.h"
#include "ui/Look.h"
#include "ui/Theme.h"
#include "store/Text.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    /** A Store of its own in a temporary home, its server a closed local port,
        and a view whose requests are recorded instead of sent. */
    class LoginViewTest : public ::testing::Test
    {
    protected:
        LoginViewTest()
        {
            // The look has to be the default before a view is built, and the cache is emptied so
            // that typefaces found under an earlier look are not used again.
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();
            store = std::make_unique<Store> (testing_support::withoutSaving());
            // A port with no listener makes a request that does go out fail on this machine
            // instead of reaching a server.
            store->getSession().setServer ("http://127.0.0.1:" + juce::String (testing_support::closedLocalPort()));
        }

        ~LoginViewTest() override
        {
            // The view holds a reference to the store, so it goes first. Both are gone before the
            // default look is reset, while the look member itself is still alive.
            view = nullptr;
            store = nullptr;
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }

        // Replaces any earlier view, so a reference from a previous call dangles afterwards. The
        // default size gives the sign-in card at 810, 170 that the pixel tests count on.
        LoginView& makeView (int width = 1360, int height = 860)
        {
            view = std::make_unique<LoginView> (*store);
            view->setSize (width, height);
            // Nothing is answered here: the view stays busy until the test calls the stored
            // completion with an error text, or with an empty one for success.
            view->sendForm = [this] (const LoginView::Form& form, engine::Session::Completion done) {
                sent.push_back (form);
                pending.push_back (std::move (done));
            };
            return *view;
        }

        // Sets the text without a change notification. It works on hidden editors too, which lets
        // a test fill all four fields in either mode.
        void type (LoginView::Field field, const char* text)
        {
            view->getEditor (field).setText (utf8 (text), false);
        }

        // Members are destroyed in reverse order, so the temporary home outlasts the store and the
        // view, and the look outlasts both of them.
        ScopedTestHome home;
        th::Look look;
        std::unique_ptr<Store> store;
        std::unique_ptr<LoginView> view;
        // Filled in step with pending: entry i of one belongs to entry i of the other.
        std::vector<LoginView::Form> sent;
        std::vector<engine::Session::Completion> pending;
    };

    // Sorting by the actual y position makes the result tell the order on screen, not the order in
    // which the fields are listed here.
    std::vector<LoginView::Field> visibleInOrder (LoginView& view)
    {
        std::vector<LoginView::Field> fields;

        for (auto f : { LoginView::nameField, LoginView::emailField, LoginView::passwordField, LoginView::repeatField })
            if (view.getEditor (f).isVisible())
                fields.push_back (f);

        std::sort (fields.begin(), fields.end(), [&] (auto a, auto b) { return view.getEditor (a).getY() < view.getEditor (b).getY(); });
        return fields;
    }

    // The button's "kind" property tells a highlighted tab ("primary") from a plain one ("ghost").
    // It gives an empty string when the property is not set.
    juce::String kindOf (juce::Button& b) { return b.getProperties()["kind"].toString(); }
}

//==============================================================================
TEST_F (LoginViewTest, ValidatesLocallyBeforeSending)
{
    // A null message means that the form passes the local checks and is sent.
    struct Case
    {
        bool create;
        const char* name;
        const char* email;
        const char* password;
        const char* repeat;
        const char* message;
    };

    // The rows also fix which check wins: a bad e-mail is reported before a short or mismatched
    // password. Length is counted in characters, not bytes: "çãõéíóú" takes 14 bytes in UTF-8 but
    // is 7 characters and is refused, while one more letter makes 8 and passes. The minimum length
    // holds for new accounts; signing in just needs a password that is not empty.
    const Case cases[] = {
        { false, "", "", "", "", "Digite um e-mail válido." },
        { false, "", "ana.exemplo.com", "segredo12", "", "Digite um e-mail válido." },
        { true, "Ana", "sem-arroba", "1", "2", "Digite um e-mail válido." },
        { false, "", "ana@x", "", "", "Digite a senha." },
        { false, "", "ana@x", "1234567", "", nullptr },
        { false, "", "@", "x", "", nullptr },
        { true, "Ana", "ana@x", "1234567", "1234567", "A senha precisa ter pelo menos 8 caracteres." },
        { true, "Ana", "ana@x", "çãõéíóú", "çãõéíóú", "A senha precisa ter pelo menos 8 caracteres." },
        { true, "Ana", "ana@x", "çãõéíóúâ", "çãõéíóúâ", nullptr },
        { true, "Ana", "ana@x", "12345678", "12345679", "As senhas não conferem." },
        { true, "Ana", "ana@x", "Segredo12", "segredo12", "As senhas não conferem." },
        { true, "", "ana@x", "12345678", "12345678", nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (c.email) + " / " + juce::String::fromUTF8 (c.password));
        // The fixture is shared by all rows, so a form left from the row before would upset the
        // counts below.
        sent.clear();
        pending.clear();

        auto& v = makeView();
        v.setMode (c.create);
        type (LoginView::nameField, c.name);
        type (LoginView::emailField, c.email);
        type (LoginView::passwordField, c.password);
        type (LoginView::repeatField, c.repeat);
        v.submit();

        if (c.message != nullptr)
        {
            // A refused form must leave the view idle with its button enabled, so that the user
            // can correct it and try again.
            EXPECT_EQ (v.getMessage(), utf8 (c.message));
            EXPECT_TRUE (sent.empty());
            EXPECT_FALSE (v.isBusy());
            EXPECT_TRUE (v.getSubmitButton().isEnabled());
        }
        else
        {
            EXPECT_EQ (v.getMessage(), "");
            // Stops the test here if nothing was sent, since the lines below index the first
            // entry.
            ASSERT_EQ (sent.size(), 1u);
            EXPECT_EQ (sent[0].createAccount, c.create);
            EXPECT_EQ (sent[0].email, utf8 (c.email));
            EXPECT_EQ (sent[0].password, utf8 (c.password));
            EXPECT_EQ (sent[0].name, utf8 (c.name));
        }
    }
}

// Neither the spaces nor the capitals may be changed on the way out; in a password they are part
// of the secret.
TEST_F (LoginViewTest, TextsAreSentAsTyped)
{
    auto& v = makeView();
    type (LoginView::emailField, "  Ana@Exemplo.COM ");
    type (LoginView::passwordField, " s e n h a ");
    v.submit();

    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].email, "  Ana@Exemplo.COM ");
    EXPECT_EQ (sent[0].password, " s e n h a ");
}

//==============================================================================
TEST (LoginViewLayout, CardPositionAboveAndBelowWidth1000)
{
    struct Case
    {
        int w, h;
        bool create;
        juce::Rectangle<int> card;
    };
    // The first row worked through: 1360 / 4 = 340, so the centre is 1360 - 340 = 1020 and the
    // left edge 1020 - 210 = 810; the top is (860 - 520) / 2 = 170. Below a width of 1000 the
    // centre is half the width. The last row has a card taller than the window, and its top goes
    // to (600 - 620) / 2 = -10 instead of being held at zero.
    const Case cases[] = {
        { 1360, 860, false, { 810, 170, 420, 520 } }, // centred on 1360 − 340
        { 1360, 860, true, { 810, 120, 420, 620 } },
        { 2000, 1000, false, { 1290, 240, 420, 520 } }, // 2000 − 500
        { 1000, 700, false, { 540, 90, 420, 520 } },    // W / 4 = 250
        { 1001, 701, false, { 541, 90, 420, 520 } },    // 1001 / 4 = 250, integer division
        { 999, 700, false, { 289, 90, 420, 520 } },     // centred: 999 / 2 − 210
        { 800, 600, true, { 190, -10, 420, 620 } },
    };

    for (auto& c : cases)
        EXPECT_EQ (LoginView::computeLayout (c.w, c.h, c.create).card, c.card) << c.w << "x" << c.h;
}

TEST (LoginViewLayout, ColumnInsideTheCard)
{
    using R = juce::Rectangle<int>;

    // The column is inset 36 from the card: 810 + 36 = 846, and 420 - 72 = 348 wide. Two tabs of
    // 170 with a gap of 8 fill that width. Boxes are 46 high with 12 between them, so each starts
    // 58 below the last: 436, 494, then the button at 552. The footer ends at the card's bottom,
    // 656 + 34 = 690.
    auto in = LoginView::computeLayout (1360, 860, false);
    EXPECT_EQ (in.logo, R (846, 198, 348, 150));
    EXPECT_EQ (in.signInTab, R (846, 378, 170, 38));
    EXPECT_EQ (in.createTab, R (1024, 378, 170, 38));
    EXPECT_TRUE (in.editors[LoginView::nameField].isEmpty());
    EXPECT_EQ (in.editors[LoginView::emailField], R (846, 436, 348, 46));
    EXPECT_EQ (in.editors[LoginView::passwordField], R (846, 494, 348, 46));
    EXPECT_TRUE (in.editors[LoginView::repeatField].isEmpty());
    EXPECT_EQ (in.submit, R (846, 552, 348, 48));
    EXPECT_EQ (in.message, R (846, 600, 348, 44));
    EXPECT_EQ (in.footer, R (810, 656, 420, 34));

    // Same steps of 58, from 386 down to the button at 618. The footer follows the taller card:
    // 120 + 620 = 740 = 706 + 34.
    auto create = LoginView::computeLayout (1360, 860, true);
    EXPECT_EQ (create.editors[LoginView::nameField], R (846, 386, 348, 46));
    EXPECT_EQ (create.editors[LoginView::emailField], R (846, 444, 348, 46));
    EXPECT_EQ (create.editors[LoginView::passwordField], R (846, 502, 348, 46));
    EXPECT_EQ (create.editors[LoginView::repeatField], R (846, 560, 348, 46));
    EXPECT_EQ (create.submit, R (846, 618, 348, 48));
    EXPECT_EQ (create.message, R (846, 666, 348, 44));
    EXPECT_EQ (create.footer, R (810, 706, 420, 34));
}

//==============================================================================
TEST_F (LoginViewTest, EditorsAndTabsInBothModes)
{
    // Set before the view is made, because the new view is expected to show the session's e-mail
    // already filled in.
    store->getSession().setEmail ("ana@exemplo.com");
    auto& v = makeView();

    using F = LoginView::Field;
    EXPECT_FALSE (v.isCreateMode());
    EXPECT_EQ (visibleInOrder (v), (std::vector<F> { LoginView::emailField, LoginView::passwordField }));
    EXPECT_EQ (v.getSubmitButton().getButtonText(), "Entrar");
    EXPECT_EQ (kindOf (v.getSubmitButton()), "primary");
    EXPECT_EQ (kindOf (v.getSignInTab()), "primary");
    EXPECT_EQ (kindOf (v.getCreateTab()), "ghost");
    EXPECT_EQ (v.getEditor (LoginView::emailField).getText(), "ana@exemplo.com");

    // Indexed by the Field value, so the order has to follow that enum.
    const char* placeholders[] = { "Seu nome", "E-mail", "Senha", "Repita a senha" };

    for (auto f : { LoginView::nameField, LoginView::emailField, LoginView::passwordField, LoginView::repeatField })
    {
        auto& editor = v.getEditor (f);
        EXPECT_EQ (editor.getTextToShowWhenEmpty(), placeholders[f]);
        // Both password boxes show a black circle for each character; zero means the text is shown
        // as it is.
        EXPECT_EQ ((int) editor.getPasswordCharacter(), f == LoginView::passwordField || f == LoginView::repeatField ? 0x25cf : 0);
        EXPECT_FALSE (editor.isMultiLine());
        EXPECT_EQ (editor.getBounds(), v.getLayout().editors[(size_t) f]);
    }

    // A failed check leaves a message; the tab switches mode and clears it.
    type (LoginView::passwordField, "1234567");
    v.submit();
    EXPECT_EQ (v.getMessage(), ""); // seven characters are enough to sign in
    pending.front() ("Falhou");
    EXPECT_EQ (v.getMessage(), "Falhou");

    v.getCreateTab().triggerClick();
    // triggerClick posts a message instead of acting at once, so the loop has to run before the
    // new mode can be seen.
    testing_support::pumpUntil ([&] { return v.isCreateMode(); });

    EXPECT_TRUE (v.isCreateMode());
    EXPECT_EQ (v.getMessage(), "");
    EXPECT_EQ (visibleInOrder (v), (std::vector<F> { LoginView::nameField, LoginView::emailField,
                                                     LoginView::passwordField, LoginView::repeatField }));
    EXPECT_EQ (v.getSubmitButton().getButtonText(), "Criar conta");
    EXPECT_EQ (kindOf (v.getSignInTab()), "ghost");
    EXPECT_EQ (kindOf (v.getCreateTab()), "primary");
    EXPECT_EQ (v.getLayout().card.getHeight(), 620);

    type (LoginView::nameField, "Ana");
    v.submit(); // too short for a new account
    EXPECT_NE (v.getMessage(), "");

    v.getSignInTab().triggerClick();
    testing_support::pumpUntil ([&] { return ! v.isCreateMode(); });

    EXPECT_EQ (visibleInOrder (v), (std::vector<F> { LoginView::emailField, LoginView::passwordField }));
    EXPECT_EQ (v.getMessage(), "");
    // Switching modes there and back keeps what was typed, even in the boxes that sign-in mode
    // hides.
    EXPECT_EQ (v.getEditor (LoginView::emailField).getText(), "ana@exemplo.com");
    EXPECT_EQ (v.getEditor (LoginView::passwordField).getText(), "1234567");
    EXPECT_EQ (v.getEditor (LoginView::nameField).getText(), "Ana");
    EXPECT_EQ (v.getLayout().card.getHeight(), 520);
}

//==============================================================================
TEST_F (LoginViewTest, OneRequestHoweverOftenSubmitIsPressed)
{
    auto& v = makeView();
    type (LoginView::emailField, "ana@x");
    type (LoginView::passwordField, "segredo");

    // The first call makes the view busy; the second call, the click and the Return key are three
    // further routes that must all be dropped.
    v.submit();
    v.submit();
    v.getSubmitButton().triggerClick();
    v.getEditor (LoginView::passwordField).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Without this the click would still be waiting in the queue, and the count below would pass
    // without having tested it.
    ASSERT_TRUE (testing_support::deliverQueuedMessages()); // the click is delivered as a message

    EXPECT_EQ (sent.size(), 1u);
    EXPECT_TRUE (v.isBusy());
    EXPECT_FALSE (v.getSubmitButton().isEnabled());
    EXPECT_EQ (v.getMessage(), "");

    // Switching mode keeps the request running; its answer still lands.
    v.setMode (true);
    EXPECT_TRUE (v.isBusy());

    pending.front() (utf8 ("Não foi possível conectar."));
    EXPECT_FALSE (v.isBusy());
    EXPECT_TRUE (v.getSubmitButton().isEnabled());
    EXPECT_EQ (v.getMessage(), utf8 ("Não foi possível conectar."));

    // Idle again: the next valid submit goes out, and success leaves no message.
    v.setMode (false);
    // The texts typed at the start are still in place. Back in sign-in mode they are a valid form;
    // creating an account would also ask for eight characters and the repeat.
    v.submit();
    ASSERT_EQ (sent.size(), 2u);
    // An empty error text stands for success.
    pending.back() ({});
    EXPECT_FALSE (v.isBusy());
    EXPECT_EQ (v.getMessage(), "");
}

TEST_F (LoginViewTest, ReturnSubmitsInEveryEditor)
{
    auto& v = makeView();
    v.setMode (true);
    type (LoginView::nameField, "Ana");
    type (LoginView::emailField, "ana@x");
    type (LoginView::passwordField, "segredo12");
    type (LoginView::repeatField, "segredo12");

    for (auto f : { LoginView::nameField, LoginView::emailField, LoginView::passwordField, LoginView::repeatField })
    {
        // Waits for the count to grow, as the submit may arrive through the message queue.
        // Answering then ends the request; otherwise the view would still be busy and ignore
        // Return in the next box.
        auto before = sent.size();
        v.getEditor (f).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return sent.size() > before; })) << (int) f;
        pending.back() ("x");
    }

    // Exactly one request per box: a Return handled twice would show up here.
    EXPECT_EQ (sent.size(), 4u);
}

TEST_F (LoginViewTest, AnswerAfterTheViewIsGoneIsIgnored)
{
    auto& v = makeView();
    type (LoginView::emailField, "ana@x");
    type (LoginView::passwordField, "segredo");
    v.submit();
    ASSERT_EQ (pending.size(), 1u);

    // From here on v dangles. The completion survives because the fixture holds it, just as a slow
    // request could outlive a closed view.
    view = nullptr;
    pending.front() ("tarde demais"); // must not touch the deleted view
    SUCCEED();
}

TEST_F (LoginViewTest, RequestGoesThroughTheStoreAndAlwaysEnds)
{
    // The real path: the Store's own sign-in against a port nobody answers on.
    view = std::make_unique<LoginView> (*store);
    // makeView is passed over on purpose, since it would replace the send step that this test is
    // about.
    view->setSize (1360, 860);
    type (LoginView::emailField, "ana@x");
    type (LoginView::passwordField, "segredo");
    view->submit();

    EXPECT_TRUE (testing_support::pumpUntil ([&] { return ! view->isBusy(); }, 30000));
    EXPECT_TRUE (view->getSubmitButton().isEnabled());
    // The wording depends on how the connection fails, so it is enough that the user is told
    // something.
    EXPECT_NE (view->getMessage(), "");
    EXPECT_FALSE (store->getSession().isSignedIn());
}

//==============================================================================
namespace
{
    // A loose test of hue, so that it holds anywhere along a gradient. White fails it, because its
    // blue does not exceed its green by 80; a pure blue fails for lack of red.
    bool isVioletish (juce::Colour c) { return c.getBlue() > 150 && c.getBlue() > c.getGreen() + 80 && c.getRed() > 60; }
    // The sum of the three channels, 0 to 765. Limits are written as 3 * n, where n is the average
    // per channel.
    int brightness (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); }
}

TEST_F (LoginViewTest, RenderShowsTheCardOverThePicture)
{
    auto& v = makeView();
    // At scale 1 a pixel in the image has the same coordinates as in the layout.
    auto image = v.createComponentSnapshot (v.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 1360);
    ASSERT_EQ (image.getHeight(), 860);

    // Reads the sign-in snapshot, also further down after the mode has changed.
    auto at = [&] (int x, int y) { return image.getPixelAt (x, y); };

    // Card fill (0xfa050506) between the card's edge and the column.
    for (auto p : { at (820, 450), at (1220, 300), at (1000, 650) })
        EXPECT_LE (brightness (p), 3 * 12) << p.toString();

    // The violet gradient outline along the card's edges.
    EXPECT_TRUE (isVioletish (at (810, 430))) << at (810, 430).toString();
    // The card spans 810 to 1230, so 1229 is its last column of pixels.
    EXPECT_TRUE (isVioletish (at (1229, 430))) << at (1229, 430).toString();
    EXPECT_TRUE (isVioletish (at (1020, 170))) << at (1020, 170).toString();
    EXPECT_LE (brightness (at (815, 430)), 3 * 12); // the line is thin

    // The picture shows on the left and darkens towards the card.
    EXPECT_GT (brightness (at (150, 600)), brightness (at (790, 600)) + 30);
    EXPECT_LE (brightness (at (790, 600)), 3 * 20);

    // Editor boxes in the panel colour with the line-coloured outline.
    EXPECT_EQ (at (1180, 459).getARGB(), th::panel.getARGB());
    EXPECT_EQ (at (1180, 517).getARGB(), th::panel.getARGB());
    EXPECT_NEAR (at (846, 459).getRed(), th::line.getRed(), 3);

    // "Entrar" tab and submit button in the primary gradient; "Criar conta" tab only outlined.
    EXPECT_TRUE (isVioletish (at (860, 397)));
    EXPECT_TRUE (isVioletish (at (860, 576)));
    EXPECT_LE (brightness (at (1040, 384)), 3 * 12);

    // The logo and the footer leave light pixels in their boxes; under the logo, which
    // says "VESSA" itself, nothing is written again.
    auto anyLight = [&] (juce::Rectangle<int> r) {
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (brightness (at (x, y)) > 3 * 60)
                    return true;

        return false;
    };

    EXPECT_TRUE (anyLight (v.getLayout().logo));
    // The strip between the logo's bottom edge at 348 and the tabs at 378.
    EXPECT_FALSE (anyLight ({ 846, 350, 348, 20 }));
    EXPECT_TRUE (anyLight (v.getLayout().footer));
    // Nothing has been submitted, so the message area must be blank.
    EXPECT_FALSE (anyLight (v.getLayout().message));

    // Create mode: a taller card, the name box where sign-in mode has the tabs.
    v.setMode (true);
    auto create = v.createComponentSnapshot (v.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (create.getPixelAt (1180, 409).getARGB(), th::panel.getARGB());
    EXPECT_TRUE (isVioletish (create.getPixelAt (810, 430)));
    // In the sign-in picture this point lies 30 above the card, which starts at 170; the taller
    // card starts at 120 and covers it.
    EXPECT_LE (brightness (at (810, 140)), 3 * 20); // above the sign-in card
    EXPECT_TRUE (isVioletish (create.getPixelAt (1020, 120)));
}

TEST_F (LoginViewTest, TheAccountFormLabelsEachBoxWhenFilled)
{
    // A placeholder goes once something is typed; a label stays. The band at the
    // top of each box holds the label's letters in create mode, above the typed
    // text, and stays empty when signing in (that form keeps its placeholders).
    const char* names[] = { "Seu nome", "E-mail", "Senha", "Repita a senha" };
    auto& v = makeView();
    // The view starts in sign-in mode, so the name and the repeat go into hidden editors and
    // appear once create mode is set.
    type (LoginView::nameField, "Ana Souza");
    type (LoginView::emailField, "ana@exemplo.com");
    type (LoginView::passwordField, "senha-nova-1");
    type (LoginView::repeatField, "senha-nova-1");

    for (bool create : { true, false })
    {
        v.setMode (create);
        auto image = v.createComponentSnapshot (v.getLocalBounds(), true, 1.0f);

        for (auto f : { LoginView::nameField, LoginView::emailField, LoginView::passwordField, LoginView::repeatField })
        {
            auto& editor = v.getEditor (f);

            if (! editor.isVisible())
                continue;

            SCOPED_TRACE (juce::String (create ? "create, " : "sign-in, ") + names[f]);
            const auto box = v.getLayout().editors[(size_t) f];
            // Keeps clear of the box's outline. For a box at 846, 386 of 348 by 46, the band runs
            // from x 856 to 1184 and from y 389 to 400.
            const auto band = box.reduced (10, 0).withTrimmedTop (3).withHeight (11);
            int light = 0;

            for (int y = band.getY(); y < band.getBottom(); ++y)
                for (int x = band.getX(); x < band.getRight(); ++x)
                    light += brightness (image.getPixelAt (x, y)) > 3 * 90 ? 1 : 0;

            // The text bounds are relative to the editor, so its position is added to compare them
            // with the layout's rectangles.
            const auto typed = editor.getTextBounds ({ 0, editor.getTotalNumChars() }).getBounds() + editor.getPosition();
            // Checked first because an empty rectangle would say nothing about whether the text
            // fits in the box.
            EXPECT_FALSE (typed.isEmpty());
            EXPECT_TRUE (box.contains (typed)) << typed.toString() << " in " << box.toString();

            if (create)
            {
                // Enough light pixels for real letters, whatever the exact shapes of the font.
                EXPECT_GT (light, 20);
                EXPECT_GE (typed.getY(), band.getBottom());
            }
            else
            {
                EXPECT_EQ (light, 0);
                EXPECT_EQ (editor.getTextToShowWhenEmpty(), names[f]);
            }

            // What a screen reader reads is what the box says.
            EXPECT_EQ (editor.getTitle(), names[f]);
        }
    }
}
