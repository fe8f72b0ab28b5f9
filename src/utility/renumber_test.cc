/*
 * Runs the renumbering utility on an in-memory disk and compares its exit code, console text and
 * resulting files with the exact bytes expected. The fixture's disk already holds the answer "o",
 * so a test adds files, calls run() and then inspects the same disk. Refusal and usage cases build
 * a separate disk for each case. The expected texts follow the order of a run: heading and
 * question, the answer, a line for each rename or index found, then the index file itself.
 */
#include "utility/renumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fault_platform.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

const std::string kIntro =
    "Cet utilitaire s'utilise avec le prg VOXT 5.5 (et au dela) et DOIT ETRE dans\n"
    "un autre REPERTOIRE, sinon ...\n"
    "Confirmez l'execution du programme o/n ";
// The index is compared as raw bytes, hence CR LF here, while console text is compared with a bare
// LF.
const std::string kHeader = "\r\nFichier       Taille     Date       Sujet\r\n\r\n";

// Console text up to and including the question. Tests append what follows it: " \n" once the
// answer is yes, "Programme abandonne\n" otherwise. The directory must be passed as the utility
// prints it, in capitals and with its final separator.
std::string numbering_head(const std::string& dir, const std::string& index) {
  return "NUMEROTATION de tous les fichiers du repertoire " + dir + " .\n" +
         "et mise a jour du fichier " + dir + index + " .IDX.\n\n" + kIntro;
}

class RenumberTest : public ::testing::Test {
 protected:
  // Input is queued before each test, because a run that finds none counts as refused.
  void SetUp() override { fs.set_input("o\n"); }
  int run(std::vector<std::string> args) { return run_voxt_uti(fs, args); }
  MemoryPlatform fs;
};

TEST_F(RenumberTest, NumberingFollowsByteOrderAndListsDescending) {
  fs.add_file("/ARCH/B.TXT", "Second\r\nbody\r\n");
  fs.add_file("/ARCH/A.TXT", "First\r\n", make_dos_date(2000, 1, 1));
  fs.add_file("/ARCH/C.TXT", std::string(2345, 'x'));
  EXPECT_EQ(run({"/arch/", "arch"}), 0);
  EXPECT_EQ(fs.console(), numbering_head("/ARCH/", "ARCH") + " \n" +
                              "Nouveau /ARCH/000102\t Ancien /ARCH/C.TXT\n"
                              "Nouveau /ARCH/000101\t Ancien /ARCH/B.TXT\n"
                              "Nouveau /ARCH/000100\t Ancien /ARCH/A.TXT\n");
  EXPECT_EQ(fs.contents("/ARCH/000100"), "First\r\n");
  EXPECT_EQ(fs.contents("/ARCH/000101"), "Second\r\nbody\r\n");
  EXPECT_FALSE(fs.has_file("/ARCH/A.TXT"));
  // The index lists the files in the order of the renames. A size never shows as 0k: 7 bytes give
  // 1k and 2345 give 3k. The year counts from 1900, so 2000 prints as 100, and the dots shrink by
  // one to keep the subject in its column. The subject is the file's first line, cut when too
  // long.
  EXPECT_EQ(
      fs.contents("/ARCH/ARCH.IDX"),
      kHeader +
          "000102 ........ 3k .... 5/3/95 .... xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n"
          "000101 ........ 1k .... 5/3/95 .... Second\r\n"
          "000100 ........ 1k .... 1/1/100 ... First\r\n");
}

// With a third argument the numbers start at 0 and have no leading zeros. The empty C.TXT still
// gets an index line, with 1k and no subject.
TEST_F(RenumberTest, GenericNameModeUsesRootAndGrowingExtension) {
  fs.add_file("/ARCH/B.TXT", "b\r\n");
  fs.add_file("/ARCH/A.TXT", "a\r\n");
  fs.add_file("/ARCH/C.TXT", "");
  EXPECT_EQ(run({"/arch/", "news", "essai"}), 0);
  EXPECT_EQ(fs.console(),
            "Changement du nom de TOUS les fichiers du repertoire /ARCH/\n"
            "par la racine ESSAI, avec une EXTENSION croissante.\n"
            "et mise a jour du fichier /ARCH/NEWS .IDX.\n\n" +
                kIntro + " \n" +
                "Nouveau /ARCH/ESSAI.2\t Ancien /ARCH/C.TXT\n"
                "Nouveau /ARCH/ESSAI.1\t Ancien /ARCH/B.TXT\n"
                "Nouveau /ARCH/ESSAI.0\t Ancien /ARCH/A.TXT\n");
  EXPECT_EQ(fs.contents("/ARCH/NEWS.IDX"), kHeader +
                                               "ESSAI.2 ....... 1k .... 5/3/95 .... \r\n"
                                               "ESSAI.1 ....... 1k .... 5/3/95 .... b\r\n"
                                               "ESSAI.0 ....... 1k .... 5/3/95 .... a\r\n");
}

// The targets are 000100 to 000102, taken from the top. 000103 wants 000102 and 000102 wants
// 000101, both still occupied, so both are refused. Only then does 000101 move to 000100. The
// freed 000101 is not tried again, and the index must list the names really on disk.
TEST_F(RenumberTest, RefusedRenameKeepsTheFormerNameInTheIndex) {
  fs.add_file("/ARCH/000101", "one\r\n");
  fs.add_file("/ARCH/000102", "two\r\n");
  fs.add_file("/ARCH/000103", "three\r\n");
  EXPECT_EQ(run({"/ARCH/", "ARCH"}), 0);
  EXPECT_EQ(fs.console(), numbering_head("/ARCH/", "ARCH") + " \n" +
                              "/ARCH/000103 pas modifie, double ??\n"
                              "/ARCH/000102 pas modifie, double ??\n"
                              "Nouveau /ARCH/000100\t Ancien /ARCH/000101\n");
  EXPECT_EQ(fs.contents("/ARCH/000102"), "two\r\n");
  EXPECT_EQ(fs.contents("/ARCH/000103"), "three\r\n");
  EXPECT_EQ(fs.contents("/ARCH/000100"), "one\r\n");
  EXPECT_EQ(fs.contents("/ARCH/ARCH.IDX"), kHeader +
                                               "000103 ........ 1k .... 5/3/95 .... three\r\n"
                                               "000102 ........ 1k .... 5/3/95 .... two\r\n"
                                               "000100 ........ 1k .... 5/3/95 .... one\r\n");
}

// An index already present is neither renamed nor numbered; its old content is replaced and the
// name given as argument goes unused.
TEST_F(RenumberTest, IndexFoundInTheDirectoryKeepsItsName) {
  fs.add_file("/ARCH/X.TXT", "x\r\n");
  fs.add_file("/ARCH/NEWS.IDX", "old index\r\n");
  EXPECT_EQ(run({"/ARCH", "ARCH"}), 0);  // the separator is added
  EXPECT_EQ(fs.console(), numbering_head("/ARCH/", "ARCH") + " \n" +
                              "/ARCH/NEWS.IDX trouve, parametre ARCH ignore\n"
                              "Nouveau /ARCH/000100\t Ancien /ARCH/X.TXT\n");
  EXPECT_FALSE(fs.has_file("/ARCH/ARCH.IDX"));
  EXPECT_EQ(fs.contents("/ARCH/NEWS.IDX"), kHeader + "000100 ........ 1k .... 5/3/95 .... x\r\n");
}

// Every index found is reported, but none counts as a file to rename. The run must fail before it
// writes, so both keep their bytes and no third entry appears.
TEST_F(RenumberTest, OnlyIndexFilesMeansNothingToDo) {
  fs.add_file("/ARCH/A.IDX", "a");
  fs.add_file("/ARCH/B.IDX", "b");
  EXPECT_EQ(run({"/ARCH/", "ARCH"}), 1);
  EXPECT_EQ(fs.console(), numbering_head("/ARCH/", "ARCH") + " \n" +
                              "/ARCH/A.IDX trouve, parametre ARCH ignore\n"
                              "/ARCH/B.IDX trouve, parametre ARCH ignore\n");
  EXPECT_EQ(fs.contents("/ARCH/A.IDX"), "a");
  EXPECT_EQ(fs.contents("/ARCH/B.IDX"), "b");
  EXPECT_EQ(fs.entries("/ARCH").size(), 2u);
  EXPECT_EQ(fs.errors(), "voxt_uti: '/ARCH/' holds no file to rename\n");
}

// The directory is looked up only after the confirmation, so the question and its answer still
// appear on the console.
TEST_F(RenumberTest, MissingDirectoryEndsWithFailure) {
  EXPECT_EQ(run({"/NOWHERE/", "ARCH"}), 1);
  EXPECT_EQ(fs.console(), numbering_head("/NOWHERE/", "ARCH") + " \n");
  EXPECT_EQ(fs.errors(), "voxt_uti: '/NOWHERE/': no such directory\n");
}

TEST_F(RenumberTest, ThousandFilesAreTheLimit) {
  // Starting at 1000 gives all names the same width, so byte order equals numeric order.
  for (int n = 0; n < 1000; ++n) fs.add_file("/ARCH/F" + std::to_string(1000 + n), "");
  fs.add_file("/ARCH/G.TXT", "");  // the 1001st
  EXPECT_EQ(run({"/ARCH/", "ARCH"}), 1);
  EXPECT_EQ(fs.console(), numbering_head("/ARCH/", "ARCH") + " \n" +
                              "Plus de 1000 fichiers dans ce repertoire, traitement arrete !!\n");
  // The count is checked before the first rename: one file too many leaves the directory as it
  // was.
  EXPECT_TRUE(fs.has_file("/ARCH/F1000"));
  EXPECT_FALSE(fs.has_file("/ARCH/000100"));
  EXPECT_FALSE(fs.has_file("/ARCH/ARCH.IDX"));

  // Exactly 1000 files remain, which is accepted and numbers them 000100 to 001099. The second run
  // needs an answer of its own, and a capital O is also a yes.
  ASSERT_TRUE(fs.delete_file("/ARCH/G.TXT"));
  fs.clear_console();
  fs.set_input("O\n");
  EXPECT_EQ(run({"/ARCH/", "ARCH"}), 0);
  EXPECT_EQ(fs.contents("/ARCH/000100"), "");
  EXPECT_TRUE(fs.has_file("/ARCH/001099"));
  EXPECT_FALSE(fs.has_file("/ARCH/F1999"));
  const std::string index = fs.contents("/ARCH/ARCH.IDX").value_or("");
  EXPECT_EQ(index.substr(0, kHeader.size() + 7), kHeader + "001099 ");
  // Each line has the same length, as the names all have six digits and the empty files have no
  // subject. The total size therefore proves that there are 1000 lines.
  EXPECT_EQ(index.size(),
            kHeader.size() + 1000 * std::string("000100 ........ 1k .... 5/3/95 .... \r\n").size());
}

TEST_F(RenumberTest, AnythingButYesAbandons) {
  struct Case {
    const char* name;
    const char* input;
  };
  // A blank before the "o" is not skipped, and an empty line or the end of input counts as no.
  for (const Case& c : {Case{"n", "n\n"}, Case{"empty line", "\n"}, Case{"no input", ""},
                        Case{"blank first", " o\n"}, Case{"N", "Non\n"}}) {
    SCOPED_TRACE(c.name);
    MemoryPlatform disk;
    disk.add_file("/ARCH/A.TXT", "a\r\n");
    disk.set_input(c.input);
    EXPECT_EQ(run_voxt_uti(disk, {"/ARCH/", "ARCH"}), 1);
    EXPECT_EQ(disk.console(), numbering_head("/ARCH/", "ARCH") + "Programme abandonne\n");
    EXPECT_EQ(disk.entries("/ARCH"), std::vector<std::string>{"A.TXT"});
  }
}

TEST_F(RenumberTest, WrongArgumentCountShowsUsage) {
  const std::string usage =
      "Cet utilitaire a deux fonctions suivant les parametres associes.\n"
      "Usage :   REPERTOIRE, NOM du fichier IDX, RACINE  => Fonct. Nom GENERIQUE.\n"
      "       ou REPERTOIRE, NOM du fichier IDX          => Fonct. NUMEROTATION.\n"
      "Ex : VOXT_UTI /users/ icom        => NUMEROTATION des fichiers\n"
      "Ex : VOXT_UTI /users/ icom essai  => Tous les fichiers auront le nom ESSAI.xxx\n";
  // Only the first element spells out its type, from which the compiler deduces that of the list.
  // The counts tried are 0, 1 and 4, around the valid 2 and 3.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/ARCH/"}, {"/ARCH/", "A", "B", "C"}}) {
    SCOPED_TRACE(args.size());
    MemoryPlatform disk;
    disk.add_file("/ARCH/A.TXT", "a\r\n");
    EXPECT_EQ(run_voxt_uti(disk, args), 1);
    EXPECT_EQ(disk.console(), usage);
    EXPECT_EQ(disk.entries("/ARCH"), std::vector<std::string>{"A.TXT"});
  }
}

TEST_F(RenumberTest, IndexThatCannotBeCreatedStopsAfterTheRenames) {
  fs.add_file("/ARCH/A.TXT", "a\r\n");
  // A directory occupies the index's path, so the file cannot be opened for writing. It is not
  // reported as an index found, and the renames already made stay.
  fs.add_directory("/ARCH/ARCH.IDX");
  EXPECT_EQ(run({"/ARCH/", "ARCH"}), 1);
  EXPECT_EQ(fs.console(), numbering_head("/ARCH/", "ARCH") + " \n" +
                              "Nouveau /ARCH/000100\t Ancien /ARCH/A.TXT\n"
                              "/ARCH/ARCH.IDX nom ouvert ARCH\n");
  EXPECT_TRUE(fs.has_file("/ARCH/000100"));
}

// A renamed file whose stamp cannot be read would be listed with a date not
// its own: the index stops there, and the run fails.
TEST_F(RenumberTest, FileThatCannotBeReadStopsTheIndex) {
  fs.add_file("/ARCH/A.TXT", "a\r\n");
  FaultPlatform faults(fs);
  // The fault is tied to the name the file has after its rename, so the rename itself succeeds and
  // the failure falls in the index stage.
  faults.only_paths([](std::string_view p) { return p == "/ARCH/000100"; });
  faults.fail_at(FaultKind::kGetStamp, 1);
  EXPECT_EQ(run_voxt_uti(faults, {"/ARCH/", "ARCH"}), 1);
  EXPECT_EQ(fs.console(), numbering_head("/ARCH/", "ARCH") + " \n" +
                              "Nouveau /ARCH/000100\t Ancien /ARCH/A.TXT\n"
                              "/ARCH/000100 exlus du fichier index\n");
}

}  // namespace
}  // namespace voxt
