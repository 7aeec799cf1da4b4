#include "store/Failure.h"
#include "store/Text.h"

namespace engine
{
    juce::String describe (const Failure& failure)
    {
        const auto path = failure.path.getFullPathName();

        switch (failure.cause)
        {
            case Cause::cancelled:
                return utf8 ("Cancelado.");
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
            case Cause::downloadRefused:
                return utf8 ("Falha ao baixar o arquivo (") + failure.detail + ").";
            case Cause::described:
                break;
        }

        return failure.detail;
    }
}
