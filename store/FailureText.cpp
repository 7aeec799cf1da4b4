/*
 * Turns a Failure into one Portuguese sentence. The cause alone selects the wording, and the path,
 * detail, other and code fields only fill the gaps in it. Nothing is stored or changed, so the
 * same Failure gives the same text on each call. A cause whose wording was already composed
 * elsewhere skips the templates and has its detail returned untouched.
 */
#include "store/Failure.h"
#include "store/Text.h"

namespace engine
{
    juce::String describe (const Failure& failure)
    {
        // Worked out once because many cases name the path; for a cause without a file, a default
        // juce::File simply gives an empty string that goes unused.
        const auto path = failure.path.getFullPathName();

        // There is no default label, so a compiler that checks enum switches can point out a Cause
        // added without a text here.
        switch (failure.cause)
        {
            case Cause::cancelled:
                return utf8 ("Cancelado.");
            // juce::String reads a bare char literal as ASCII, so text with accents has to go
            // through utf8; pure ASCII pieces further down, such as ").", are joined directly.
            case Cause::noPermissionToWrite:
                return utf8 ("Sem permissão para gravar em ") + path;
            case Cause::noPermissionToRemove:
                return utf8 ("Sem permissão para remover ") + path;
            case Cause::noPermissionToMove:
                return utf8 ("Sem permissão para mover ") + path;
            case Cause::couldNotWrite:
                return utf8 ("Não consegui gravar em ") + path;
            case Cause::couldNotCreateFolder:
                return utf8 ("Não consegui criar a pasta ") + path;
            case Cause::notOwnedByUser:
                return utf8 ("A pasta ") + path + utf8 (" não pertence a este usuário ou é um link. Remova-a e tente de novo.");
            case Cause::otherWindowInstalling:
                return utf8 ("Outra janela do Vessa está instalando este produto. Tente de novo quando ela terminar.");
            case Cause::otherWindowDownloading:
                return utf8 ("Outra janela do Vessa está baixando este arquivo. Tente de novo quando ela terminar.");
            case Cause::otherWindowStillWorking:
                return utf8 ("Outra janela do Vessa continua instalando ou removendo. Tente de novo quando ela terminar.");
            case Cause::sessionExpired:
                return utf8 ("Sua sessão expirou. Entre novamente.");
            case Cause::corruptedDownload:
                return utf8 ("O arquivo baixado está corrompido (conferência SHA-256 falhou). Tente de novo.");
            case Cause::connectionDropped:
                return utf8 ("A conexão caiu durante o download.");
            // The detail sits inside the parentheses: "HTTP 404" gives "Falha ao baixar o arquivo
            // (HTTP 404)."
            case Cause::downloadRefused:
                return utf8 ("Falha ao baixar o arquivo (") + failure.detail + ").";
            case Cause::inUse:
                return failure.detail + utf8 (" está em uso. Feche a DAW, o Zelvor Rack, o Polyrack ou o Vireo e tente de novo.");
            case Cause::invalidPackage:
                return utf8 ("Pacote inválido.");
            case Cause::packageLacksBundle:
                return utf8 ("O pacote não contém ") + failure.detail;
            case Cause::unpackFailed:
                return utf8 ("Falha ao descompactar: ") + failure.detail;
            case Cause::entryNameHasControls:
                return utf8 ("Falha ao descompactar: nome de entrada com caracteres de controle: ") + failure.detail;
            // The slash after the folder is added here, so other holds the bare folder name:
            // "build" is shown as "build/".
            case Cause::bundleNotAtTop:
                return utf8 ("O pacote traz ") + failure.detail + utf8 (" dentro da pasta \"") + failure.other
                       + utf8 ("/\", e não no nível de cima; o Vessa só instala pacotes com o plug-in no nível de cima.");
            // other goes in as a single string, so several names must already be joined when they
            // arrive.
            case Cause::otherBundlesInPackage:
                return utf8 ("O pacote traz outros plug-ins além de ") + failure.detail + ": " + failure.other + ".";
            // At most 80 characters of the path are kept: one of 200 shows its first 80, then the
            // dots.
            case Cause::pathTooLong:
                return utf8 ("O pacote contém um caminho longo demais para esta pasta: ") + failure.detail.substring (0, 80)
                       + "...";
            case Cause::couldNotCarryFile:
                return utf8 ("Não consegui levar para a nova versão o arquivo ") + path;
            case Cause::couldNotMove:
                return utf8 ("Não consegui mover ") + path;
            case Cause::couldNotKeepForeignCopy:
                return utf8 ("Não consegui guardar uma cópia de ") + path + utf8 (", que não foi instalado pelo Vessa.");
            case Cause::couldNotKeepPrevious:
                return utf8 ("Não consegui guardar a versão anterior em ") + path;
            case Cause::installedBySystem:
                return failure.detail + utf8 (" foi instalado no sistema, em ") + path
                       + utf8 (". Remova-o com o gerenciador de pacotes do sistema.");
            // The wording lives in systemText, as it does for two later causes, so edit it there.
            case Cause::uninstallerNotFound:
                return utf8 (systemText::uninstallerNotFound);
            case Cause::couldNotMakeExecutable:
                return utf8 ("Não consegui tornar executável o instalador ") + path;
            // The fixed article "o" needs a detail that reads as a masculine noun; code is printed
            // in decimal, so 2 ends the sentence with "(erro 2)."
            case Cause::programDidNotStart:
                return utf8 ("Não consegui iniciar o ") + failure.detail + " (erro " + juce::String (failure.code) + ").";
            case Cause::programTookTooLong:
                return "O " + failure.detail + " demorou demais para terminar.";
            case Cause::programFailed:
                return utf8 ("O ") + failure.detail + utf8 (" terminou com erro (código ") + juce::String (failure.code) + ").";
            case Cause::notASystemPackage:
                return utf8 (systemText::notASystemPackage);
            case Cause::authorisationFailed:
                return utf8 (systemText::authorisationFailed);
            case Cause::clientInstallerDidNotStart:
                return utf8 ("Não foi possível iniciar o instalador da nova versão.");
            // Leaves the switch for the final return, because detail is already the whole
            // sentence.
            case Cause::described:
                break;
        }

        // A cause value that matches no case also ends here, and an empty detail then gives an
        // empty text.
        return failure.detail;
    }
}
