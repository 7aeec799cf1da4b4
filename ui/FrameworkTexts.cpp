/*
 * Gives JUCE's built-in dialogs their Portuguese texts by writing a table of pairs out as a JUCE
 * translation file in memory and installing it as the current mappings.
 */
#include "ui/Theme.h"
#include "store/Text.h"

namespace th
{
    // Each left-hand text must match the string JUCE passes to TRANS exactly, or that string stays
    // in English. FLNM is a marker JUCE replaces with the file name, so the translation has to
    // keep it.
    void installFrameworkTexts()
    {
        // JUCE's own dialogs (the folder browser used when no desktop chooser is
        // installed) speak English through TRANS; these are their Portuguese texts.
        static const char* const pairs[][2] = {
            { "file:",                                  "nome:" },      // the label has 50 px beside the field
            { "Open",                                   "Abrir" },
            { "Save",                                   "Salvar" },
            { "Choose",                                 "Escolher" },
            { "Cancel",                                 "Cancelar" },
            { "Overwrite",                              "Substituir" },
            { "File already exists",                    "O arquivo já existe" },
            { "There's already a file called: FLNM",    "Já existe um arquivo chamado: FLNM" },
            { "Are you sure you want to overwrite it?", "Quer mesmo substituí-lo?" },
            { "Change folder...",                       "Trocar de pasta..." },
            { "Add a folder...",                        "Adicionar uma pasta..." },
            { "New Folder",                             "Nova pasta" },
            { "Please enter the name for the folder",   "Digite o nome da pasta" },
            { "Create Folder",                          "Criar pasta" },
            { "Couldn't create the folder!",            "Não foi possível criar a pasta." },
            { "change...",                              "trocar..." },
            { "(no recently selected files)",           "(nenhum arquivo escolhido recentemente)" },
            { "Go up to parent directory",              "Subir para a pasta acima" },
            { "Choose a new directory",                 "Escolha outra pasta" },
            { "Choose a new file",                      "Escolha outro arquivo" },
            { "Hard Drive",                             "Disco" },
            { "CD/DVD drive",                           "unidade de CD/DVD" },
            { "Documents",                              "Documentos" },
            { "Music",                                  "Música" },
            { "Pictures",                               "Imagens" },
            { "Desktop",                                "Área de trabalho" },
            { "Home folder",                            "Pasta pessoal" },
        };

        // JUCE's translation format: a language line, a country line, then one quoted pair per
        // line.
        juce::String file ("language: Portuguese (Brazil)\ncountries: br\n\n");

        // The first pair becomes "file:" = "nome:". quoted() only adds the outer quotes and
        // escapes nothing inside, so a text containing a double quote would need its own escaping.
        for (auto& pair : pairs)
            file << juce::String (pair[0]).quoted() << " = " << utf8 (pair[1]).quoted() << "\n";

        // JUCE takes ownership of the object and deletes the mappings it replaces, so calling this
        // again is harmless to memory. The false keeps key lookup case-sensitive.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (file, false));
    }
}
