// The texts the server writes itself, beside those of VOXT585.MSG (Text):
// sysops cannot translate these, and the host's operators know them by their
// bytes, so they stay exactly as they are. A format's arguments are named on
// its line; "\xF8" is the code page 437 degree sign of "n°".
#ifndef VOXT_CORE_FIXED_TEXTS_H
#define VOXT_CORE_FIXED_TEXTS_H

#include <string_view>

namespace voxt::fixed {

// The console of voxt.

// Another run holds VOXT.LCK.
inline constexpr std::string_view kRunLockBusy =
    "VOXT : une autre execution est en cours (VOXT.LCK), abandon\n";
// format: the minimum size of an archive. After the version line.
inline constexpr std::string_view kMinimumSize = "Taille MINIMUM des fichiers  archives : %i\n";
// format: the file name. VOXT585.MSG itself cannot be read, so
// Text::kFileNotFound cannot say it.
inline constexpr std::string_view kCatalogueNotFound = "%s non trouve !";
inline constexpr std::string_view kTooManyCategoryLines = "Trop de ligne dans VOXT.PAR\n";
// format: the word.
inline constexpr std::string_view kWordTooLong = "Mot trop long dans VOXT585.PAR : %s\n";
// format: the whole category line.
inline constexpr std::string_view kExtensionInPathDir =
    "Extension dans path_dir interdite, ligne ignoree : \n%s";
// format: the name of one of the server's own files.
inline constexpr std::string_view kNotARegularFile =
    "VOXT : %s n'est pas un fichier ordinaire, abandon\n";
inline constexpr std::string_view kOutOfMemory = "Memoire insuffisante\n";
// format: the path of DIRMES.SYS, whose last record holds the highest number
// there is.
inline constexpr std::string_view kLastMessageNumberMax =
    "VOXT : dernier message n\xF8 2147483647 dans %s, aucun point de reprise ne peut le suivre"
    " : renumerotez les messages de l'hote ; abandon\n";
// The scan of DIRMES.SYS begins.
inline constexpr std::string_view kScanningDirmes = "Analyse de DIRMES ...\r";
// format: the number of the record the scan takes up.
inline constexpr std::string_view kProcessingMessage = "Traitement du bid n\xF8 %li\r";
// format: the message number, the path, the error's words. A temporary
// failure stopped the scan.
inline constexpr std::string_view kScanStopped =
    "VOXT : arret au message n\xF8 %s, %s : %s ; repris a la prochaine execution\n";
// format: the directory, the path, the error's words. Its index waits in
// VOXTIDX.PND.
inline constexpr std::string_view kIndexNotRebuiltConsole =
    "VOXT : index de %s non refait, %s : %s ; refait a la prochaine execution\n";
// format: the error's words. A flush of what the run wrote failed: the
// checkpoint stays where it was.
inline constexpr std::string_view kNotFlushed =
    "VOXT : ecriture sur disque impossible (%s), point de reprise non avance ; repris a la"
    " prochaine execution\n";
// format: the error's words. The blocks are delivered, VOXT.SPL could not go.
inline constexpr std::string_view kSpoolNotRemoved =
    "VOXT : VOXT.SPL non efface (%s) ; repris a la prochaine execution\n";
// format: the error's words. VOXT.SPL holds the checkpoint instead.
inline constexpr std::string_view kCheckpointNotWritten =
    "VOXT : point de reprise VOXT.SRV non ecrit (%s) ; VOXT.SPL le garde, repris a la prochaine"
    " execution\n";

// The console of voxt D only.

// format: the category, its directory, the file's name. A name of the
// directory taken into its list by the purge.
inline constexpr std::string_view kPurgeListed = "ok pour %i  %s %s \n";
// format: the seven words of a category line.
inline constexpr std::string_view kCategoryWords = "Par : %s %s %s %s %s %s %s\n";

// The owners' reports: texts of a report line, then its detail.

// A temporary failure stopped the scan at this message.
inline constexpr std::string_view kStoppedOnTemporaryError = "Arret sur erreur temporaire\n";
// format: the path, the error's words.
inline constexpr std::string_view kScanTakenUpNextRun = "%s (%s), repris a la prochaine execution\n";
inline constexpr std::string_view kIndexNotRebuilt = "Index non refait\n";
// format: the error's words.
inline constexpr std::string_view kIndexRebuiltNextRun = "(%s), refait a la prochaine execution\n";
// A directory whose list cannot hold every name it has.
inline constexpr std::string_view kDirectoryFull = "plein : nouveaux messages non archives\n";
// format: how many more. The names of the refusals past those told one by one.
inline constexpr std::string_view kOtherFiles = "%i autres fichiers";
inline constexpr std::string_view kOtherMessages = "%i autres messages";
// The operation journal overflowed: the index was rebuilt whole.
inline constexpr std::string_view kRebuiltWhole = "Journal plein : index reconstruit en entier\n";

// The words of an error, in a console line or a report line's detail.

inline constexpr std::string_view kErrorDiskFull = "disque plein";
inline constexpr std::string_view kErrorQuota = "quota atteint";
inline constexpr std::string_view kErrorInputOutput = "erreur d'entree-sortie";
inline constexpr std::string_view kErrorReadOnly = "volume en lecture seule";
inline constexpr std::string_view kErrorNotFound = "introuvable";
inline constexpr std::string_view kErrorNotADirectory = "n'est pas un repertoire";
inline constexpr std::string_view kErrorAccessDenied = "acces refuse";
inline constexpr std::string_view kErrorOutOfMemory = "memoire insuffisante";
inline constexpr std::string_view kErrorUnknown = "erreur inconnue";
// format: the errno value, for any other error.
inline constexpr std::string_view kErrorSystem = "erreur systeme %i";

// debug.jor. format: the free memory in bytes.
inline constexpr std::string_view kFreeMemoryTrace = "Mem %lu octets\n";

// The console of voxt_uti, in the order it is shown; directories upper-cased
// as the utility uses them.

// Not two or three arguments.
inline constexpr std::string_view kUtiUsage =
    "Cet utilitaire a deux fonctions suivant les parametres associes.\n"
    "Usage :   REPERTOIRE, NOM du fichier IDX, RACINE  => Fonct. Nom GENERIQUE.\n"
    "       ou REPERTOIRE, NOM du fichier IDX          => Fonct. NUMEROTATION.\n"
    "Ex : VOXT_UTI /users/ icom        => NUMEROTATION des fichiers\n"
    "Ex : VOXT_UTI /users/ icom essai  => Tous les fichiers auront le nom ESSAI.xxx\n";
// format: the directory, the root.
inline constexpr std::string_view kUtiRenameByRoot =
    "Changement du nom de TOUS les fichiers du repertoire %s\n"
    "par la racine %s, avec une EXTENSION croissante.\n";
// format: the directory.
inline constexpr std::string_view kUtiRenumber =
    "NUMEROTATION de tous les fichiers du repertoire %s .\n";
// format: the directory, the index name given.
inline constexpr std::string_view kUtiIndexToUpdate = "et mise a jour du fichier %s%s .IDX.\n\n";
// Then the question, answered on the same line.
inline constexpr std::string_view kUtiConfirm =
    "Cet utilitaire s'utilise avec le prg VOXT 5.5 (et au dela) et DOIT ETRE dans\n"
    "un autre REPERTOIRE, sinon ...\n"
    "Confirmez l'execution du programme o/n ";
// Anything but o or O.
inline constexpr std::string_view kUtiAbandoned = "Programme abandonne\n";
// format: the index found in the directory, the index name given.
inline constexpr std::string_view kUtiIndexFound = "%s trouve, parametre %s ignore\n";
inline constexpr std::string_view kUtiTooManyFiles =
    "Plus de 1000 fichiers dans ce repertoire, traitement arrete !!\n";
// format: the new path, the former one.
inline constexpr std::string_view kUtiRenamed = "Nouveau %s\t Ancien %s\n";
// format: the path a rename refused.
inline constexpr std::string_view kUtiNotRenamed = "%s pas modifie, double ??\n";
// format: the path of the file whose facts could not be read.
inline constexpr std::string_view kUtiLeftOutOfIndex = "%s exlus du fichier index\n";
// format: the index path, the index name given. The index could not be
// written whole.
inline constexpr std::string_view kUtiIndexNotWritten = "%s nom ouvert %s\n";
// The second line of the index it writes, after an empty one.
inline constexpr std::string_view kUtiIndexColumnTitles =
    "Fichier       Taille     Date       Sujet\n";

}  // namespace voxt::fixed

#endif  // VOXT_CORE_FIXED_TEXTS_H
