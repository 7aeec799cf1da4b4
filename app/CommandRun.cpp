/*
 * Runs one headless command against a Store and reports it as plain text or as a single JSON
 * document. Signing in and out go straight to the session; the other commands wait on a 100 ms
 * timer for the catalogue, then either print the list or turn each slug into an Action. An Action
 * moves from waiting to posted, queued and done, pushed on by the timer, by posted messages and by
 * the job watcher. Once no Action is left undone the results are gathered and done() ends the run,
 * which it does a single time. The steps share their state without a lock, so they belong on the
 * message thread.
 */
#include "app/CommandRun.h"
#include "store/Settings.h"
#include "store/Session.h"
#include "base/JsonText.h"
#include "store/ActivityLog.h"
#include "store/PackageInstall.h"
#include "store/PluginFormats.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <cstdio>

namespace
{
    // Used for differences between two readings: the catalogue timeout and the remaining time of a
    // download.
    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    // Surrounding blanks and trailing slashes do not make two addresses different, so retyping the
    // same server with a slash at the end does not drop the session. Upper and lower case still
    // count as different.
    juce::String sameServer (const juce::String& address)
    {
        return address.trim().trimCharactersAtEnd ("/");
    }

    // Under a minute the figure is in seconds and never below 1, so 0.2 gives "faltam 1 s"; from
    // 60 on it is in rounded minutes, so 200 gives "faltam 3 min".
    juce::String timeLeft (double seconds)
    {
        if (seconds < 60.0)
            return "faltam " + juce::String (juce::jmax (1, juce::roundToInt (seconds))) + " s";

        return "faltam " + juce::String (juce::roundToInt (seconds / 60.0)) + " min";
    }

    /** The status without its figures: a plain line is written only when this changes. */
    juce::String phaseOf (const juce::String& status)
    {
        // Blanks go as well as digits and separators, so "3,4 MB / 10 MB" and "12 MB / 100 MB"
        // both become "MBMB" and count as the same phase. The result is for comparing, not for
        // showing.
        return status.removeCharacters ("0123456789,.()/ ");
    }

    // At least one space follows the text even when it fills or exceeds the width, so two columns
    // never run together.
    juce::String padded (const juce::String& text, int width)
    {
        return text + juce::String::repeatedString (" ", juce::jmax (1, width - text.length()));
    }
}

//==============================================================================
CommandRun::CommandRun (Store& s, const CommandLine& l, CommandOutput& o, bool window)
    : store (s), line (l), output (o), inWindow (window), json (l.has ("--json"))
{
}

// The watcher's callback holds a plain this, so it has to be taken off the Store, which outlives
// the run. After a normal end done() has already set watcherId to 0 and nothing is removed twice.
CommandRun::~CommandRun()
{
    stopTimer();

    if (watcherId != 0)
        store.stopWatchingJobs (watcherId);
}

void CommandRun::start()
{
    // The catalogue timeout counts from here.
    startMs = nowMs();

    if (line.has ("--servidor"))
    {
        const auto wanted = line.value ("--servidor");

        if (sameServer (wanted) != sameServer (store.getSession().getServer()))
        {
            // The window's screens and queue belong to its server; they are not switched under it.
            if (inWindow)
            {
                fail (utf8 ("a janela do Vessa aberta usa outro servidor (") + escapeControls (store.getSession().getServer())
                          + utf8 ("); feche-a ou use o mesmo servidor"),
                      exitCode::usage);
                return;
            }

            // The session belongs to the server that issued it: another one drops it.
            store.getSession().changeServer (wanted);
        }
    }

    // The window keeps the root of its own server; a command beside it does not change it.
    if (line.has ("--raiz-da-loja") && ! inWindow)
    {
        // A relative path is resolved against the current directory; an absolute one is taken as
        // it is. The full path is stored, so it keeps its meaning when a later run starts in
        // another directory. A failed save is logged and the command goes on with the new root.
        store.getSettings().setStoreRoot (juce::File::getCurrentWorkingDirectory().getChildFile (line.value ("--raiz-da-loja")).getFullPathName());

        // Kept for the next runs, as the settings panel keeps it; beside --servidor,
        // which holds for this run only, it holds for this run too.
        if (! line.has ("--servidor"))
            if (auto saved = store.getSettings().save(); saved.failed())
                appendLog (saved.getErrorMessage());
    }

    // Signing in and out need neither the catalogue nor the queue, so they return before the
    // watcher and the timer are set up.
    if (line.command == "entrar")
    {
        signIn();
        return;
    }

    if (line.command == "sair")
    {
        signOut();
        return;
    }

    // The other commands go on without a session: listing, removing and restoring are not stopped
    // here.
    if ((line.command == "instalar" || line.command == "atualizar") && ! store.getSession().isSignedIn())
    {
        fail (utf8 ("sem sessão: entre antes com vessa entrar E-MAIL"), exitCode::loginFailed);
        return;
    }

    // The watcher is in place before any job is queued, so the outcome of a very quick job is not
    // missed. From here on the timer drives the command, first polling the catalogue status and
    // then the jobs.
    watcherId = store.watchJobs ([this] (const JobOutcome& outcome) { jobEnded (outcome); });
    store.refreshCatalogue();
    startTimer (100);
}

//==============================================================================
void CommandRun::signIn()
{
    const auto email = line.operands[0];
    // The answer may come after this object is gone; the weak reference then reads as null and the
    // callback does nothing.
    juce::WeakReference<CommandRun> self (this);

    store.getSession().login (email, line.password(), [self, email] (const juce::String& error) {
        if (self == nullptr)
            return;

        if (error.isNotEmpty())
        {
            self->fail (utf8 ("não foi possível entrar: ") + escapeControls (error), exitCode::loginFailed);
            return;
        }

        auto* document = new juce::DynamicObject();
        document->setProperty ("email", self->store.getSession().getEmail());
        document->setProperty ("nome", self->store.getSession().getName());

        if (! self->json)
            self->output.print ("Entrou como " + escapeControls (self->store.getSession().getEmail()) + ".\n");

        self->done (exitCode::ok, juce::var (document));
    });
}

void CommandRun::signOut()
{
    // Read before signing out, since afterwards the answer is lost. Having no open session is no
    // failure: the text differs, the exit code is still ok.
    const bool wasSignedIn = store.getSession().isSignedIn();
    store.getSession().signOut();

    if (! json)
        output.print (wasSignedIn ? utf8 ("Sessão encerrada.\n") : utf8 ("Nenhuma sessão estava aberta.\n"));

    done (exitCode::ok, juce::var (new juce::DynamicObject()));
}

//==============================================================================
void CommandRun::timerCallback()
{
    // A tick that comes after the end must not plan or print anything more.
    if (finished)
        return;

    // No actions means the catalogue step is still ahead. It is passed once: catalogueArrived()
    // either ends the command or leaves at least one action behind.
    if (actions.empty())
    {
        // Both flags must clear before products are looked at. The limit is tested only while one
        // of them is set, so a catalogue that is ready at this tick is used even if it came late.
        if (store.getCatalogueStatus().loading || store.getCatalogueStatus().detecting)
        {
            if (nowMs() - startMs > catalogueWaitMs)
                fail (utf8 ("tempo esgotado esperando o catálogo"), exitCode::timedOut);

            return;
        }

        catalogueArrived();
        return;
    }

    // Waiting actions are posted first, then queued ones are checked for a silent end, and last
    // the running one is shown.
    queueWaitingJobs();
    checkVanishedJobs();
    showProgress();
}

void CommandRun::catalogueArrived()
{
    // Tested before the offline flag: without a single product there is no saved list to fall back
    // on, and the command fails with the status error if there is one.
    if (store.getProducts().empty())
    {
        fail (store.getCatalogueStatus().error.isNotEmpty() ? utf8 ("a loja não respondeu: ") + escapeControls (store.getCatalogueStatus().error)
                                                : utf8 ("o catálogo da loja está vazio"),
              exitCode::jobFailed);
        return;
    }

    if (store.getCatalogueStatus().offline)
    {
        // Being offline is a warning, not a failure. In plain mode it goes to standard error,
        // which keeps the list on standard output free of it; in JSON mode done() adds it as
        // "aviso".
        notes.add (utf8 ("sem conexão com a loja (") + escapeControls (store.getCatalogueStatus().error)
                   + utf8 ("); vale a lista guardada"));

        if (! json)
            output.printError ("vessa: aviso: " + notes[0] + "\n");
    }

    if (line.command == "lista")
        listProducts();
    else
        planJobs();
}

//==============================================================================
juce::String CommandRun::stateOf (const Product& p) const
{
    // The order the cards use: queued, then update, installed, available, coming soon.
    if (store.isQueued (p.slug))
        return "na-fila";

    // An installed product with an update reports "atualizacao", not "instalado"; swapping these
    // two tests would hide every update.
    if (p.hasUpdate())
        return "atualizacao";

    if (p.installed)
        return "instalado";

    return p.latestVersion.isNotEmpty() ? "disponivel" : "em-breve";
}

// Keys without a value are written as null instead of left out, so a reader finds the same version
// and folder keys for each product. "versao_nova" is the latest version even when that one is
// already installed. "formatos" is the exception and appears only for products with LV2.
juce::var CommandRun::productJson (const Product& p) const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("slug", p.slug);
    o->setProperty ("nome", p.name);
    o->setProperty ("tipo", p.isPlugin() ? "plugin" : "aplicativo");
    o->setProperty ("situacao", stateOf (p));
    o->setProperty ("instalado", p.installed);
    o->setProperty ("versao_instalada", p.installed ? juce::var (p.installedVersion) : juce::var());
    o->setProperty ("versao_nova", p.latestVersion.isNotEmpty() ? juce::var (p.latestVersion) : juce::var());
    o->setProperty ("pasta", p.installLocation.isNotEmpty() ? juce::var (p.installLocation) : juce::var());

    // A plug-in with an LV2 bundle says which formats are on the disk, each with its version.
    if (p.hasLv2())
    {
        juce::Array<juce::var> formats;

        for (const auto& [format, found] : pluginFormats::installedFormats (p))
        {
            auto* f = new juce::DynamicObject();
            f->setProperty ("formato", format);
            f->setProperty ("versao", found.version);
            f->setProperty ("pasta", found.location);
            f->setProperty ("em_desenvolvimento", found.development);
            f->setProperty ("do_sistema", found.systemWide);
            formats.add (juce::var (f));
        }

        o->setProperty ("formatos", formats);
    }

    o->setProperty ("versao_anterior", p.previousVersion.isNotEmpty() ? juce::var (p.previousVersion) : juce::var());
    return juce::var (o);
}

void CommandRun::listProducts()
{
    const bool onlyInstalled = line.has ("--instalados");
    const bool onlyUpdates = line.has ("--atualizacoes");

    // A local copy that must live until the end of the method: shown holds pointers to its
    // elements.
    const auto products = store.getProducts();
    std::vector<const Product*> shown;

    // The two filters add up: with both options a product must be installed and have an update.
    for (auto& p : products)
        if ((! onlyInstalled || p.installed) && (! onlyUpdates || p.hasUpdate()))
            shown.push_back (&p);

    juce::Array<juce::var> list;

    for (auto* p : shown)
        list.add (productJson (*p));

    if (! json)
    {
        // The keys must match what stateOf() returns, because at() throws on a word that is not in
        // the map. A new state needs an entry here too.
        const std::map<juce::String, juce::String> words {
            { "na-fila", "na fila" },
            { "atualizacao", utf8 ("atualização") },
            { "instalado", "instalado" },
            { "disponivel", utf8 ("disponível") },
            { "em-breve", "em breve" },
        };

        // The starting widths are the lengths of the headings SLUG, NOME and SITUAÇÃO, so a column
        // is never narrower than its title. The cells are measured after escapeControls(), the
        // form in which they are printed.
        int slugWidth = 4, nameWidth = 4, stateWidth = 8;

        for (auto* p : shown)
        {
            slugWidth = juce::jmax (slugWidth, escapeControls (p->slug).length());
            nameWidth = juce::jmax (nameWidth, escapeControls (p->name).length());
            stateWidth = juce::jmax (stateWidth, words.at (stateOf (*p)).length());
        }

        juce::String text;

        if (shown.empty())
            text << (onlyUpdates     ? utf8 ("Nenhuma atualização disponível.\n")
                     : onlyInstalled ? utf8 ("Nenhum produto instalado.\n")
                                     : utf8 ("O catálogo não tem produtos.\n"));
        else
            text << padded ("SLUG", slugWidth + 2) << padded ("NOME", nameWidth + 2) << padded (utf8 ("SITUAÇÃO"), stateWidth + 2)
                 << padded ("INSTALADA", 11) << "NOVA\n";

        // The installed version has a fixed width of 11; a longer one still gets one space but
        // pushes the last column to the right.
        for (auto* p : shown)
            text << padded (escapeControls (p->slug), slugWidth + 2) << padded (escapeControls (p->name), nameWidth + 2)
                 << padded (words.at (stateOf (*p)), stateWidth + 2)
                 << padded (p->installed ? escapeControls (p->installedVersion) : juce::String ("-"), 11)
                 << (p->latestVersion.isNotEmpty() ? escapeControls (p->latestVersion) : juce::String ("-")) << "\n";

        output.print (text);
    }

    auto* document = new juce::DynamicObject();
    document->setProperty ("produtos", list);
    done (exitCode::ok, juce::var (document));
}

//==============================================================================
void CommandRun::planJobs()
{
    const auto& command = line.command;
    juce::StringArray slugs (line.operands);
    // One action per slug: findAction() returns the first match, so a repeated slug would leave a
    // second action that is never queued, and the command would not end.
    slugs.removeDuplicates (false);

    juce::StringArray unknown;

    for (auto& slug : slugs)
        if (! store.findProduct (slug).has_value())
            unknown.add (escapeControls (slug));

    // Nothing starts when one name is wrong: a script sees the mistake before any change.
    if (! unknown.isEmpty())
    {
        fail ("produto inexistente: " + unknown.joinIntoString (", "), exitCode::noSuchProduct);
        return;
    }

    // Without names, "atualizar" takes each product that has an update. Named products are kept
    // even when they have none, and nothingToDo() then explains why.
    if (command == "atualizar" && slugs.isEmpty())
        for (auto& p : store.getProducts())
            if (p.hasUpdate())
                slugs.add (p.slug);

    for (auto& slug : slugs)
    {
        Action a;
        a.slug = slug;
        a.name = escapeControls (store.findProduct (slug)->name);
        // Installing and updating are the same kind of job; they differ only in what nothingToDo()
        // accepts beforehand.
        a.kind = command == "remover" ? JobKind::Remove : command == "restaurar" ? JobKind::Restore : JobKind::Install;
        actions.push_back (a);
    }

    if (actions.empty())
    {
        if (! json)
            output.print (utf8 ("Nada para atualizar.\n"));

        // With no actions finishJobs() passes straight through, giving an empty "resultados" and
        // the ok code.
        finishJobs();
        return;
    }

    // Saves the wait for the next tick.
    queueWaitingJobs();
}

// Three answers are possible. A returned note means the wish is already met and counts as success;
// a filled error counts as failure; both empty means the job should be queued. Removing a product
// that is not installed is a note, for example, while updating one is an error.
juce::String CommandRun::nothingToDo (const Product& p, juce::String& error) const
{
    const auto& command = line.command;

    if (command == "remover" && ! p.installed)
        return utf8 ("não está instalado");

    // Decided on its own and returned early, because a restore depends on the kept previous
    // version and not on a published one.
    if (command == "restaurar")
    {
        if (! p.isPlugin())
            error = utf8 ("é instalado pelo seu próprio instalador e não tem versão anterior guardada");
        else if (p.previousVersion.isEmpty())
            error = utf8 ("não há versão anterior guardada para restaurar");

        return {};
    }

    // An installed product with an update falls through, so "instalar" updates it.
    if (command == "instalar" && p.installed && ! p.hasUpdate())
        return utf8 ("já está instalado, versão ") + escapeControls (p.installedVersion);

    if (command == "atualizar" && ! p.installed)
        error = utf8 ("não está instalado; use vessa instalar ") + escapeControls (p.slug);
    else if (command == "atualizar" && ! p.hasUpdate())
        return utf8 ("já está na versão mais recente, ") + escapeControls (p.installedVersion);
    else if (command != "remover" && p.latestVersion.isEmpty())
        error = utf8 ("ainda não tem uma versão publicada");

    return {};
}

void CommandRun::queueWaitingJobs()
{
    // Called on each tick; actions that are already posted, queued or done are passed over.
    for (auto& a : actions)
    {
        // A job of the window's (or another command's) for the same product ends first.
        if (a.step != Step::waiting || store.isQueued (a.slug))
            continue;

        // Such a job's end is already posted once the product stops counting as queued:
        // the next message comes after it, so its outcome is never taken for this one's,
        // and the product's state is the one it left.
        a.step = Step::posted;
        // The message carries the slug and a weak reference, and queueJob() looks the action up
        // again when it runs.
        juce::WeakReference<CommandRun> self (this);
        const auto slug = a.slug;

        juce::MessageManager::callAsync ([self, slug] {
            if (self != nullptr && ! self->finished)
                self->queueJob (slug);
        });
    }
}

void CommandRun::queueJob (const juce::String& slug)
{
    auto* a = findAction (slug);

    if (a == nullptr || a->step != Step::posted)
        return;

    // Another job for the product may have slipped in between the post and this message. The
    // action goes back to waiting and a later tick tries again.
    if (store.isQueued (slug))
    {
        a->step = Step::waiting;
        return;
    }

    // Looked up again instead of kept from planJobs(), since a job that ended meanwhile may have
    // changed the product or it may have left the catalogue.
    const auto p = store.findProduct (slug);

    if (! p.has_value())
        a->error = "saiu do catálogo";
    else
        a->note = nothingToDo (*p, a->error);

    if (a->note.isEmpty() && a->error.isEmpty())
    {
        store.enqueue (slug, a->kind);

        // Whether the job was accepted is read from the queue itself. On a terminal no line is
        // printed, as the progress line will show the job.
        if (store.isQueued (slug))
        {
            a->step = Step::queued;

            if (! json && ! output.terminal)
                output.print (a->name + (a->kind == JobKind::Install   ? utf8 (": na fila para instalar\n")
                                         : a->kind == JobKind::Restore ? utf8 (": na fila para restaurar\n")
                                                                       : utf8 (": na fila para remover\n")));
            return;
        }

        a->error = utf8 ("não entrou na fila");
    }

    // Reached when no job was queued, through a note or an error. No outcome will arrive for this
    // action, so it is closed here and may be the last one.
    a->step = Step::done;

    if (! json)
    {
        clearProgressLine();

        if (a->error.isNotEmpty())
            output.printError ("vessa: " + a->name + ": " + a->error + "\n");
        else
            output.print (a->name + ": " + a->note + "\n");
    }

    finishJobs();
}

// The pointer stays good because only planJobs() adds to the vector, before any action is looked
// up.
CommandRun::Action* CommandRun::findAction (const juce::String& slug)
{
    for (auto& a : actions)
        if (a.slug == slug)
            return &a;

    return nullptr;
}

void CommandRun::jobEnded (const JobOutcome& outcome)
{
    for (auto& a : actions)
    {
        // An outcome counts only for an action that is itself queued. One still waiting or posted
        // has no job yet, so an outcome for its slug belongs to somebody else's job.
        if (a.step != Step::queued || a.slug != outcome.slug)
            continue;

        a.step = Step::done;
        // An empty description means the job worked. The text is stored as it came, and
        // escapeControls() is applied only to the printed line.
        a.error = engine::describe (outcome.failure);
        a.keptIn = outcome.notes.keptIn;
        a.packageBytes = outcome.notes.packageBytes;
        a.fetchedBytes = outcome.notes.fetchedBytes;

        if (! json)
        {
            clearProgressLine();
            // The product may be gone from the catalogue by now; the line then ends without a
            // version number.
            const auto p = store.findProduct (a.slug);

            if (a.error.isNotEmpty())
                output.printError ("vessa: " + a.name + ": " + escapeControls (a.error) + "\n");
            else if (a.kind == JobKind::Remove && a.keptIn != juce::File())
                output.print (a.name + ": removido; " + keptInBackupMessage (a.keptIn) + "\n");
            else if (a.kind == JobKind::Remove)
                output.print (a.name + ": removido\n");
            else if (a.kind == JobKind::Restore)
                output.print (a.name + ": restaurado, " + utf8 ("versão ")
                              + escapeControls (p.has_value() ? p->installedVersion : juce::String()) + "\n");
            else
                output.print (a.name + ": instalado, " + utf8 ("versão ")
                              + escapeControls (p.has_value() ? p->installedVersion : juce::String()) + "\n");
        }
    }

    finishJobs();
}

void CommandRun::checkVanishedJobs()
{
    // A job that left the queue without an outcome was cancelled (the window's "Cancelar").
    // Its outcome, if it has one, was posted before it stopped counting as queued, so a
    // message posted now runs after it.
    if (vanishCheckPending)
        return;

    bool suspect = false;

    for (auto& a : actions)
        suspect = suspect || (a.step == Step::queued && ! store.isQueued (a.slug));

    if (! suspect)
        return;

    // Ticks keep coming while the message waits, and this flag keeps them from posting a second
    // one.
    vanishCheckPending = true;
    juce::WeakReference<CommandRun> self (this);

    juce::MessageManager::callAsync ([self] {
        if (self == nullptr || self->finished)
            return;

        self->vanishCheckPending = false;

        // The same test is made again, because an outcome delivered in the meantime has moved its
        // action to done through jobEnded(). What is still queued here but absent from the Store
        // had no outcome.
        for (auto& a : self->actions)
        {
            if (a.step == Step::queued && ! self->store.isQueued (a.slug))
            {
                a.step = Step::done;
                a.error = "cancelado";

                if (! self->json)
                {
                    self->clearProgressLine();
                    self->output.printError ("vessa: " + a.name + ": cancelado\n");
                }
            }
        }

        self->finishJobs();
    });
}

void CommandRun::showProgress()
{
    if (json)
        return;

    // The running job may belong to the window or to another command; progress is shown only if it
    // matches a queued action of this one.
    const auto job = store.currentJob();
    Action* own = nullptr;

    for (auto& a : actions)
        if (a.step == Step::queued && a.slug == job.slug && job.slug.isNotEmpty())
            own = &a;

    if (own == nullptr)
        return;

    const auto status = escapeControls (job.status);

    if (! output.terminal)
    {
        // Output to a file or a pipe gets one line per phase instead of one per tick.
        if (phaseOf (status) != own->lastPlainStatus)
        {
            own->lastPlainStatus = phaseOf (status);
            output.print (own->name + ": " + status + "\n");
        }

        return;
    }

    auto text = own->name + ": " + status;

    // At exactly 0 or 1 the status stands alone, without a percentage.
    if (job.progress > 0.0f && job.progress < 1.0f)
    {
        const auto now = nowMs();

        // The rate is measured from the first fraction seen and not from the start of the job, so
        // time spent before any progress does not distort it.
        if (own->firstFractionMs < 0.0)
        {
            own->firstFractionMs = now;
            own->firstFraction = job.progress;
        }

        // Remaining time is the elapsed time scaled by what is left over what was gained. From
        // 0.10 to 0.30 in 10 s the gain is 0.20 and 0.70 is left, so 10 * 0.70 / 0.20 gives 35 s.
        // The thresholds below avoid a division by zero and wild first guesses, and show no time
        // if the fraction falls back.
        const auto gained = (double) (job.progress - own->firstFraction);
        const auto elapsed = (now - own->firstFractionMs) / 1000.0;

        text << "  " << juce::roundToInt (job.progress * 100.0f) << "%";

        if (gained > 0.01 && elapsed > 0.5)
            text << ", " << timeLeft (elapsed * (1.0 - (double) job.progress) / gained);
    }

    // One line, redrawn in place: never wider than the terminal, or it would wrap.
    output.print ("\r" + text.substring (0, juce::jmax (10, output.columns - 1)) + "\x1b[K");
    // Tells clearProgressLine() that the cursor stands on an unfinished line.
    progressShown = true;
}

// To be called before any ordinary line is printed, or that text would be written over the remains
// of the progress line. The escape sequence erases from the cursor to the end of the line.
void CommandRun::clearProgressLine()
{
    if (progressShown)
    {
        output.print ("\r\x1b[K");
        progressShown = false;
    }
}

void CommandRun::finishJobs()
{
    // One unfinished action is enough to hold the whole command back; the caller that closes the
    // last one gets through.
    for (auto& a : actions)
        if (a.step != Step::done)
            return;

    bool failed = false;
    juce::Array<juce::var> results;

    for (auto& a : actions)
    {
        failed = failed || a.error.isNotEmpty();

        auto* o = new juce::DynamicObject();
        o->setProperty ("slug", a.slug);
        o->setProperty ("acao", a.kind == JobKind::Install ? "instalar" : a.kind == JobKind::Restore ? "restaurar" : "remover");
        o->setProperty ("ok", a.error.isEmpty());
        // "ok" and "feito" differ for an action with a note: nothing went wrong, but nothing was
        // done either.
        o->setProperty ("feito", a.error.isEmpty() && a.note.isEmpty());

        if (a.error.isNotEmpty())
            o->setProperty ("erro", a.error);

        if (a.note.isNotEmpty())
            o->setProperty ("nota", a.note);

        if (a.keptIn != juce::File())
            o->setProperty ("guardado_em", a.keptIn.getFullPathName());

        // A partial update moves less than the package: both figures, in bytes.
        if (a.packageBytes >= 0)
        {
            // The sizes are left out while packageBytes is still -1, its value when no job
            // reported one. An unset fetchedBytes of -1 is written as 0.
            o->setProperty ("tamanho", a.packageBytes);
            o->setProperty ("bytes_baixados", juce::jmax ((juce::int64) 0, a.fetchedBytes));
        }

        // A product that has left the catalogue gets neither of these keys.
        if (const auto p = store.findProduct (a.slug))
        {
            o->setProperty ("instalado", p->installed);
            o->setProperty ("versao_instalada", p->installed ? juce::var (p->installedVersion) : juce::var());
        }

        results.add (juce::var (o));
    }

    auto* document = new juce::DynamicObject();
    document->setProperty ("resultados", results);
    // A single failed action turns the exit code to jobFailed, even if the others worked; the
    // entries tell which one it was.
    done (failed ? exitCode::jobFailed : exitCode::ok, juce::var (document));
}

//==============================================================================
void CommandRun::fail (const juce::String& message, int code)
{
    // Tested here as well as in done(), because interrupt() can come after the end and must not
    // print an error line then.
    if (finished)
        return;

    clearProgressLine();

    if (! json)
        output.printError ("vessa: " + message + "\n");

    // In JSON mode this is the only place the message appears, and it goes to standard output like
    // any other result.
    auto* document = new juce::DynamicObject();
    document->setProperty ("erro", message);
    done (code, juce::var (document));
}

// The common end of every path. The document must hold an object, since the JSON branch adds its
// keys to it without a check; in plain mode it is ignored.
void CommandRun::done (int code, juce::var document)
{
    if (finished)
        return;

    // Set before anything else, as messages already posted look at this flag and give up.
    finished = true;
    stopTimer();

    if (watcherId != 0)
    {
        store.stopWatchingJobs (watcherId);
        watcherId = 0;
    }

    if (json)
    {
        auto* o = document.getDynamicObject();
        o->setProperty ("comando", line.command);
        o->setProperty ("codigo", code);

        if (! notes.isEmpty())
            o->setProperty ("aviso", notes[0]);

        output.print (toJsonText (document) + "\n");
    }

    // Last on purpose: the receiver may quit the application, and no member is used afterwards.
    output.finish (code);
}

//==============================================================================
ProcessCommandOutput::ProcessCommandOutput()
{
    // Descriptor 1 is standard output. When it is redirected the progress comes as plain lines,
    // even if standard error is still on a terminal.
    terminal = platform::isTerminal (1);
    columns = platform::terminalColumns();
}

void ProcessCommandOutput::print (const juce::String& text)
{
    // Flushed at once, because the progress line has no line end that could trigger it, and so
    // that text on the two streams appears in the order it was written.
    std::fputs (text.toRawUTF8(), stdout);
    std::fflush (stdout);
}

void ProcessCommandOutput::printError (const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void ProcessCommandOutput::finish (int exitCode)
{
    // The return value is set before quit(), so it is in place when the message loop ends.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        app->setApplicationReturnValue (exitCode);
        app->quit();
    }
}
