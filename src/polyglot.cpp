// polyglot.cpp - Polyglot opening books: the format's position key, the
// search of a book file, move decoding and the choice of a book move.
//
// The book file stays on disk. Opening it reads it once, in blocks, to make
// sure its entries are sorted and to keep the first key of every block of
// 256 entries in memory (1/2048 of the file); a probe bisects those keys
// and reads the one block where the position's entries begin.

// Books of more than 2 GB on 32-bit hosts: a 64-bit off_t in this module.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "polyglot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "book.h"
#include "hash.h"
#include "settings.h"
#include "notation.h"

// The random numbers as the format's definition publishes them (Polyglot
// book format document, table Random64[781]): piece keys at 0, castling at
// 768, en passant at 772, White to move at 780.
const u64 polyglot_random[781] = {
    0x9D39247E33776D41ULL, 0x2AF7398005AAA5C7ULL, 0x44DB015024623547ULL, 0x9C15F73E62A76AE2ULL,
    0x75834465489C0C89ULL, 0x3290AC3A203001BFULL, 0x0FBBAD1F61042279ULL, 0xE83A908FF2FB60CAULL,
    0x0D7E765D58755C10ULL, 0x1A083822CEAFE02DULL, 0x9605D5F0E25EC3B0ULL, 0xD021FF5CD13A2ED5ULL,
    0x40BDF15D4A672E32ULL, 0x011355146FD56395ULL, 0x5DB4832046F3D9E5ULL, 0x239F8B2D7FF719CCULL,
    0x05D1A1AE85B49AA1ULL, 0x679F848F6E8FC971ULL, 0x7449BBFF801FED0BULL, 0x7D11CDB1C3B7ADF0ULL,
    0x82C7709E781EB7CCULL, 0xF3218F1C9510786CULL, 0x331478F3AF51BBE6ULL, 0x4BB38DE5E7219443ULL,
    0xAA649C6EBCFD50FCULL, 0x8DBD98A352AFD40BULL, 0x87D2074B81D79217ULL, 0x19F3C751D3E92AE1ULL,
    0xB4AB30F062B19ABFULL, 0x7B0500AC42047AC4ULL, 0xC9452CA81A09D85DULL, 0x24AA6C514DA27500ULL,
    0x4C9F34427501B447ULL, 0x14A68FD73C910841ULL, 0xA71B9B83461CBD93ULL, 0x03488B95B0F1850FULL,
    0x637B2B34FF93C040ULL, 0x09D1BC9A3DD90A94ULL, 0x3575668334A1DD3BULL, 0x735E2B97A4C45A23ULL,
    0x18727070F1BD400BULL, 0x1FCBACD259BF02E7ULL, 0xD310A7C2CE9B6555ULL, 0xBF983FE0FE5D8244ULL,
    0x9F74D14F7454A824ULL, 0x51EBDC4AB9BA3035ULL, 0x5C82C505DB9AB0FAULL, 0xFCF7FE8A3430B241ULL,
    0x3253A729B9BA3DDEULL, 0x8C74C368081B3075ULL, 0xB9BC6C87167C33E7ULL, 0x7EF48F2B83024E20ULL,
    0x11D505D4C351BD7FULL, 0x6568FCA92C76A243ULL, 0x4DE0B0F40F32A7B8ULL, 0x96D693460CC37E5DULL,
    0x42E240CB63689F2FULL, 0x6D2BDCDAE2919661ULL, 0x42880B0236E4D951ULL, 0x5F0F4A5898171BB6ULL,
    0x39F890F579F92F88ULL, 0x93C5B5F47356388BULL, 0x63DC359D8D231B78ULL, 0xEC16CA8AEA98AD76ULL,
    0x5355F900C2A82DC7ULL, 0x07FB9F855A997142ULL, 0x5093417AA8A7ED5EULL, 0x7BCBC38DA25A7F3CULL,
    0x19FC8A768CF4B6D4ULL, 0x637A7780DECFC0D9ULL, 0x8249A47AEE0E41F7ULL, 0x79AD695501E7D1E8ULL,
    0x14ACBAF4777D5776ULL, 0xF145B6BECCDEA195ULL, 0xDABF2AC8201752FCULL, 0x24C3C94DF9C8D3F6ULL,
    0xBB6E2924F03912EAULL, 0x0CE26C0B95C980D9ULL, 0xA49CD132BFBF7CC4ULL, 0xE99D662AF4243939ULL,
    0x27E6AD7891165C3FULL, 0x8535F040B9744FF1ULL, 0x54B3F4FA5F40D873ULL, 0x72B12C32127FED2BULL,
    0xEE954D3C7B411F47ULL, 0x9A85AC909A24EAA1ULL, 0x70AC4CD9F04F21F5ULL, 0xF9B89D3E99A075C2ULL,
    0x87B3E2B2B5C907B1ULL, 0xA366E5B8C54F48B8ULL, 0xAE4A9346CC3F7CF2ULL, 0x1920C04D47267BBDULL,
    0x87BF02C6B49E2AE9ULL, 0x092237AC237F3859ULL, 0xFF07F64EF8ED14D0ULL, 0x8DE8DCA9F03CC54EULL,
    0x9C1633264DB49C89ULL, 0xB3F22C3D0B0B38EDULL, 0x390E5FB44D01144BULL, 0x5BFEA5B4712768E9ULL,
    0x1E1032911FA78984ULL, 0x9A74ACB964E78CB3ULL, 0x4F80F7A035DAFB04ULL, 0x6304D09A0B3738C4ULL,
    0x2171E64683023A08ULL, 0x5B9B63EB9CEFF80CULL, 0x506AACF489889342ULL, 0x1881AFC9A3A701D6ULL,
    0x6503080440750644ULL, 0xDFD395339CDBF4A7ULL, 0xEF927DBCF00C20F2ULL, 0x7B32F7D1E03680ECULL,
    0xB9FD7620E7316243ULL, 0x05A7E8A57DB91B77ULL, 0xB5889C6E15630A75ULL, 0x4A750A09CE9573F7ULL,
    0xCF464CEC899A2F8AULL, 0xF538639CE705B824ULL, 0x3C79A0FF5580EF7FULL, 0xEDE6C87F8477609DULL,
    0x799E81F05BC93F31ULL, 0x86536B8CF3428A8CULL, 0x97D7374C60087B73ULL, 0xA246637CFF328532ULL,
    0x043FCAE60CC0EBA0ULL, 0x920E449535DD359EULL, 0x70EB093B15B290CCULL, 0x73A1921916591CBDULL,
    0x56436C9FE1A1AA8DULL, 0xEFAC4B70633B8F81ULL, 0xBB215798D45DF7AFULL, 0x45F20042F24F1768ULL,
    0x930F80F4E8EB7462ULL, 0xFF6712FFCFD75EA1ULL, 0xAE623FD67468AA70ULL, 0xDD2C5BC84BC8D8FCULL,
    0x7EED120D54CF2DD9ULL, 0x22FE545401165F1CULL, 0xC91800E98FB99929ULL, 0x808BD68E6AC10365ULL,
    0xDEC468145B7605F6ULL, 0x1BEDE3A3AEF53302ULL, 0x43539603D6C55602ULL, 0xAA969B5C691CCB7AULL,
    0xA87832D392EFEE56ULL, 0x65942C7B3C7E11AEULL, 0xDED2D633CAD004F6ULL, 0x21F08570F420E565ULL,
    0xB415938D7DA94E3CULL, 0x91B859E59ECB6350ULL, 0x10CFF333E0ED804AULL, 0x28AED140BE0BB7DDULL,
    0xC5CC1D89724FA456ULL, 0x5648F680F11A2741ULL, 0x2D255069F0B7DAB3ULL, 0x9BC5A38EF729ABD4ULL,
    0xEF2F054308F6A2BCULL, 0xAF2042F5CC5C2858ULL, 0x480412BAB7F5BE2AULL, 0xAEF3AF4A563DFE43ULL,
    0x19AFE59AE451497FULL, 0x52593803DFF1E840ULL, 0xF4F076E65F2CE6F0ULL, 0x11379625747D5AF3ULL,
    0xBCE5D2248682C115ULL, 0x9DA4243DE836994FULL, 0x066F70B33FE09017ULL, 0x4DC4DE189B671A1CULL,
    0x51039AB7712457C3ULL, 0xC07A3F80C31FB4B4ULL, 0xB46EE9C5E64A6E7CULL, 0xB3819A42ABE61C87ULL,
    0x21A007933A522A20ULL, 0x2DF16F761598AA4FULL, 0x763C4A1371B368FDULL, 0xF793C46702E086A0ULL,
    0xD7288E012AEB8D31ULL, 0xDE336A2A4BC1C44BULL, 0x0BF692B38D079F23ULL, 0x2C604A7A177326B3ULL,
    0x4850E73E03EB6064ULL, 0xCFC447F1E53C8E1BULL, 0xB05CA3F564268D99ULL, 0x9AE182C8BC9474E8ULL,
    0xA4FC4BD4FC5558CAULL, 0xE755178D58FC4E76ULL, 0x69B97DB1A4C03DFEULL, 0xF9B5B7C4ACC67C96ULL,
    0xFC6A82D64B8655FBULL, 0x9C684CB6C4D24417ULL, 0x8EC97D2917456ED0ULL, 0x6703DF9D2924E97EULL,
    0xC547F57E42A7444EULL, 0x78E37644E7CAD29EULL, 0xFE9A44E9362F05FAULL, 0x08BD35CC38336615ULL,
    0x9315E5EB3A129ACEULL, 0x94061B871E04DF75ULL, 0xDF1D9F9D784BA010ULL, 0x3BBA57B68871B59DULL,
    0xD2B7ADEEDED1F73FULL, 0xF7A255D83BC373F8ULL, 0xD7F4F2448C0CEB81ULL, 0xD95BE88CD210FFA7ULL,
    0x336F52F8FF4728E7ULL, 0xA74049DAC312AC71ULL, 0xA2F61BB6E437FDB5ULL, 0x4F2A5CB07F6A35B3ULL,
    0x87D380BDA5BF7859ULL, 0x16B9F7E06C453A21ULL, 0x7BA2484C8A0FD54EULL, 0xF3A678CAD9A2E38CULL,
    0x39B0BF7DDE437BA2ULL, 0xFCAF55C1BF8A4424ULL, 0x18FCF680573FA594ULL, 0x4C0563B89F495AC3ULL,
    0x40E087931A00930DULL, 0x8CFFA9412EB642C1ULL, 0x68CA39053261169FULL, 0x7A1EE967D27579E2ULL,
    0x9D1D60E5076F5B6FULL, 0x3810E399B6F65BA2ULL, 0x32095B6D4AB5F9B1ULL, 0x35CAB62109DD038AULL,
    0xA90B24499FCFAFB1ULL, 0x77A225A07CC2C6BDULL, 0x513E5E634C70E331ULL, 0x4361C0CA3F692F12ULL,
    0xD941ACA44B20A45BULL, 0x528F7C8602C5807BULL, 0x52AB92BEB9613989ULL, 0x9D1DFA2EFC557F73ULL,
    0x722FF175F572C348ULL, 0x1D1260A51107FE97ULL, 0x7A249A57EC0C9BA2ULL, 0x04208FE9E8F7F2D6ULL,
    0x5A110C6058B920A0ULL, 0x0CD9A497658A5698ULL, 0x56FD23C8F9715A4CULL, 0x284C847B9D887AAEULL,
    0x04FEABFBBDB619CBULL, 0x742E1E651C60BA83ULL, 0x9A9632E65904AD3CULL, 0x881B82A13B51B9E2ULL,
    0x506E6744CD974924ULL, 0xB0183DB56FFC6A79ULL, 0x0ED9B915C66ED37EULL, 0x5E11E86D5873D484ULL,
    0xF678647E3519AC6EULL, 0x1B85D488D0F20CC5ULL, 0xDAB9FE6525D89021ULL, 0x0D151D86ADB73615ULL,
    0xA865A54EDCC0F019ULL, 0x93C42566AEF98FFBULL, 0x99E7AFEABE000731ULL, 0x48CBFF086DDF285AULL,
    0x7F9B6AF1EBF78BAFULL, 0x58627E1A149BBA21ULL, 0x2CD16E2ABD791E33ULL, 0xD363EFF5F0977996ULL,
    0x0CE2A38C344A6EEDULL, 0x1A804AADB9CFA741ULL, 0x907F30421D78C5DEULL, 0x501F65EDB3034D07ULL,
    0x37624AE5A48FA6E9ULL, 0x957BAF61700CFF4EULL, 0x3A6C27934E31188AULL, 0xD49503536ABCA345ULL,
    0x088E049589C432E0ULL, 0xF943AEE7FEBF21B8ULL, 0x6C3B8E3E336139D3ULL, 0x364F6FFA464EE52EULL,
    0xD60F6DCEDC314222ULL, 0x56963B0DCA418FC0ULL, 0x16F50EDF91E513AFULL, 0xEF1955914B609F93ULL,
    0x565601C0364E3228ULL, 0xECB53939887E8175ULL, 0xBAC7A9A18531294BULL, 0xB344C470397BBA52ULL,
    0x65D34954DAF3CEBDULL, 0xB4B81B3FA97511E2ULL, 0xB422061193D6F6A7ULL, 0x071582401C38434DULL,
    0x7A13F18BBEDC4FF5ULL, 0xBC4097B116C524D2ULL, 0x59B97885E2F2EA28ULL, 0x99170A5DC3115544ULL,
    0x6F423357E7C6A9F9ULL, 0x325928EE6E6F8794ULL, 0xD0E4366228B03343ULL, 0x565C31F7DE89EA27ULL,
    0x30F5611484119414ULL, 0xD873DB391292ED4FULL, 0x7BD94E1D8E17DEBCULL, 0xC7D9F16864A76E94ULL,
    0x947AE053EE56E63CULL, 0xC8C93882F9475F5FULL, 0x3A9BF55BA91F81CAULL, 0xD9A11FBB3D9808E4ULL,
    0x0FD22063EDC29FCAULL, 0xB3F256D8ACA0B0B9ULL, 0xB03031A8B4516E84ULL, 0x35DD37D5871448AFULL,
    0xE9F6082B05542E4EULL, 0xEBFAFA33D7254B59ULL, 0x9255ABB50D532280ULL, 0xB9AB4CE57F2D34F3ULL,
    0x693501D628297551ULL, 0xC62C58F97DD949BFULL, 0xCD454F8F19C5126AULL, 0xBBE83F4ECC2BDECBULL,
    0xDC842B7E2819E230ULL, 0xBA89142E007503B8ULL, 0xA3BC941D0A5061CBULL, 0xE9F6760E32CD8021ULL,
    0x09C7E552BC76492FULL, 0x852F54934DA55CC9ULL, 0x8107FCCF064FCF56ULL, 0x098954D51FFF6580ULL,
    0x23B70EDB1955C4BFULL, 0xC330DE426430F69DULL, 0x4715ED43E8A45C0AULL, 0xA8D7E4DAB780A08DULL,
    0x0572B974F03CE0BBULL, 0xB57D2E985E1419C7ULL, 0xE8D9ECBE2CF3D73FULL, 0x2FE4B17170E59750ULL,
    0x11317BA87905E790ULL, 0x7FBF21EC8A1F45ECULL, 0x1725CABFCB045B00ULL, 0x964E915CD5E2B207ULL,
    0x3E2B8BCBF016D66DULL, 0xBE7444E39328A0ACULL, 0xF85B2B4FBCDE44B7ULL, 0x49353FEA39BA63B1ULL,
    0x1DD01AAFCD53486AULL, 0x1FCA8A92FD719F85ULL, 0xFC7C95D827357AFAULL, 0x18A6A990C8B35EBDULL,
    0xCCCB7005C6B9C28DULL, 0x3BDBB92C43B17F26ULL, 0xAA70B5B4F89695A2ULL, 0xE94C39A54A98307FULL,
    0xB7A0B174CFF6F36EULL, 0xD4DBA84729AF48ADULL, 0x2E18BC1AD9704A68ULL, 0x2DE0966DAF2F8B1CULL,
    0xB9C11D5B1E43A07EULL, 0x64972D68DEE33360ULL, 0x94628D38D0C20584ULL, 0xDBC0D2B6AB90A559ULL,
    0xD2733C4335C6A72FULL, 0x7E75D99D94A70F4DULL, 0x6CED1983376FA72BULL, 0x97FCAACBF030BC24ULL,
    0x7B77497B32503B12ULL, 0x8547EDDFB81CCB94ULL, 0x79999CDFF70902CBULL, 0xCFFE1939438E9B24ULL,
    0x829626E3892D95D7ULL, 0x92FAE24291F2B3F1ULL, 0x63E22C147B9C3403ULL, 0xC678B6D860284A1CULL,
    0x5873888850659AE7ULL, 0x0981DCD296A8736DULL, 0x9F65789A6509A440ULL, 0x9FF38FED72E9052FULL,
    0xE479EE5B9930578CULL, 0xE7F28ECD2D49EECDULL, 0x56C074A581EA17FEULL, 0x5544F7D774B14AEFULL,
    0x7B3F0195FC6F290FULL, 0x12153635B2C0CF57ULL, 0x7F5126DBBA5E0CA7ULL, 0x7A76956C3EAFB413ULL,
    0x3D5774A11D31AB39ULL, 0x8A1B083821F40CB4ULL, 0x7B4A38E32537DF62ULL, 0x950113646D1D6E03ULL,
    0x4DA8979A0041E8A9ULL, 0x3BC36E078F7515D7ULL, 0x5D0A12F27AD310D1ULL, 0x7F9D1A2E1EBE1327ULL,
    0xDA3A361B1C5157B1ULL, 0xDCDD7D20903D0C25ULL, 0x36833336D068F707ULL, 0xCE68341F79893389ULL,
    0xAB9090168DD05F34ULL, 0x43954B3252DC25E5ULL, 0xB438C2B67F98E5E9ULL, 0x10DCD78E3851A492ULL,
    0xDBC27AB5447822BFULL, 0x9B3CDB65F82CA382ULL, 0xB67B7896167B4C84ULL, 0xBFCED1B0048EAC50ULL,
    0xA9119B60369FFEBDULL, 0x1FFF7AC80904BF45ULL, 0xAC12FB171817EEE7ULL, 0xAF08DA9177DDA93DULL,
    0x1B0CAB936E65C744ULL, 0xB559EB1D04E5E932ULL, 0xC37B45B3F8D6F2BAULL, 0xC3A9DC228CAAC9E9ULL,
    0xF3B8B6675A6507FFULL, 0x9FC477DE4ED681DAULL, 0x67378D8ECCEF96CBULL, 0x6DD856D94D259236ULL,
    0xA319CE15B0B4DB31ULL, 0x073973751F12DD5EULL, 0x8A8E849EB32781A5ULL, 0xE1925C71285279F5ULL,
    0x74C04BF1790C0EFEULL, 0x4DDA48153C94938AULL, 0x9D266D6A1CC0542CULL, 0x7440FB816508C4FEULL,
    0x13328503DF48229FULL, 0xD6BF7BAEE43CAC40ULL, 0x4838D65F6EF6748FULL, 0x1E152328F3318DEAULL,
    0x8F8419A348F296BFULL, 0x72C8834A5957B511ULL, 0xD7A023A73260B45CULL, 0x94EBC8ABCFB56DAEULL,
    0x9FC10D0F989993E0ULL, 0xDE68A2355B93CAE6ULL, 0xA44CFE79AE538BBEULL, 0x9D1D84FCCE371425ULL,
    0x51D2B1AB2DDFB636ULL, 0x2FD7E4B9E72CD38CULL, 0x65CA5B96B7552210ULL, 0xDD69A0D8AB3B546DULL,
    0x604D51B25FBF70E2ULL, 0x73AA8A564FB7AC9EULL, 0x1A8C1E992B941148ULL, 0xAAC40A2703D9BEA0ULL,
    0x764DBEAE7FA4F3A6ULL, 0x1E99B96E70A9BE8BULL, 0x2C5E9DEB57EF4743ULL, 0x3A938FEE32D29981ULL,
    0x26E6DB8FFDF5ADFEULL, 0x469356C504EC9F9DULL, 0xC8763C5B08D1908CULL, 0x3F6C6AF859D80055ULL,
    0x7F7CC39420A3A545ULL, 0x9BFB227EBDF4C5CEULL, 0x89039D79D6FC5C5CULL, 0x8FE88B57305E2AB6ULL,
    0xA09E8C8C35AB96DEULL, 0xFA7E393983325753ULL, 0xD6B6D0ECC617C699ULL, 0xDFEA21EA9E7557E3ULL,
    0xB67C1FA481680AF8ULL, 0xCA1E3785A9E724E5ULL, 0x1CFC8BED0D681639ULL, 0xD18D8549D140CAEAULL,
    0x4ED0FE7E9DC91335ULL, 0xE4DBF0634473F5D2ULL, 0x1761F93A44D5AEFEULL, 0x53898E4C3910DA55ULL,
    0x734DE8181F6EC39AULL, 0x2680B122BAA28D97ULL, 0x298AF231C85BAFABULL, 0x7983EED3740847D5ULL,
    0x66C1A2A1A60CD889ULL, 0x9E17E49642A3E4C1ULL, 0xEDB454E7BADC0805ULL, 0x50B704CAB602C329ULL,
    0x4CC317FB9CDDD023ULL, 0x66B4835D9EAFEA22ULL, 0x219B97E26FFC81BDULL, 0x261E4E4C0A333A9DULL,
    0x1FE2CCA76517DB90ULL, 0xD7504DFA8816EDBBULL, 0xB9571FA04DC089C8ULL, 0x1DDC0325259B27DEULL,
    0xCF3F4688801EB9AAULL, 0xF4F5D05C10CAB243ULL, 0x38B6525C21A42B0EULL, 0x36F60E2BA4FA6800ULL,
    0xEB3593803173E0CEULL, 0x9C4CD6257C5A3603ULL, 0xAF0C317D32ADAA8AULL, 0x258E5A80C7204C4BULL,
    0x8B889D624D44885DULL, 0xF4D14597E660F855ULL, 0xD4347F66EC8941C3ULL, 0xE699ED85B0DFB40DULL,
    0x2472F6207C2D0484ULL, 0xC2A1E7B5B459AEB5ULL, 0xAB4F6451CC1D45ECULL, 0x63767572AE3D6174ULL,
    0xA59E0BD101731A28ULL, 0x116D0016CB948F09ULL, 0x2CF9C8CA052F6E9FULL, 0x0B090A7560A968E3ULL,
    0xABEEDDB2DDE06FF1ULL, 0x58EFC10B06A2068DULL, 0xC6E57A78FBD986E0ULL, 0x2EAB8CA63CE802D7ULL,
    0x14A195640116F336ULL, 0x7C0828DD624EC390ULL, 0xD74BBE77E6116AC7ULL, 0x804456AF10F5FB53ULL,
    0xEBE9EA2ADF4321C7ULL, 0x03219A39EE587A30ULL, 0x49787FEF17AF9924ULL, 0xA1E9300CD8520548ULL,
    0x5B45E522E4B1B4EFULL, 0xB49C3B3995091A36ULL, 0xD4490AD526F14431ULL, 0x12A8F216AF9418C2ULL,
    0x001F837CC7350524ULL, 0x1877B51E57A764D5ULL, 0xA2853B80F17F58EEULL, 0x993E1DE72D36D310ULL,
    0xB3598080CE64A656ULL, 0x252F59CF0D9F04BBULL, 0xD23C8E176D113600ULL, 0x1BDA0492E7E4586EULL,
    0x21E0BD5026C619BFULL, 0x3B097ADAF088F94EULL, 0x8D14DEDB30BE846EULL, 0xF95CFFA23AF5F6F4ULL,
    0x3871700761B3F743ULL, 0xCA672B91E9E4FA16ULL, 0x64C8E531BFF53B55ULL, 0x241260ED4AD1E87DULL,
    0x106C09B972D2E822ULL, 0x7FBA195410E5CA30ULL, 0x7884D9BC6CB569D8ULL, 0x0647DFEDCD894A29ULL,
    0x63573FF03E224774ULL, 0x4FC8E9560F91B123ULL, 0x1DB956E450275779ULL, 0xB8D91274B9E9D4FBULL,
    0xA2EBEE47E2FBFCE1ULL, 0xD9F1F30CCD97FB09ULL, 0xEFED53D75FD64E6BULL, 0x2E6D02C36017F67FULL,
    0xA9AA4D20DB084E9BULL, 0xB64BE8D8B25396C1ULL, 0x70CB6AF7C2D5BCF0ULL, 0x98F076A4F7A2322EULL,
    0xBF84470805E69B5FULL, 0x94C3251F06F90CF3ULL, 0x3E003E616A6591E9ULL, 0xB925A6CD0421AFF3ULL,
    0x61BDD1307C66E300ULL, 0xBF8D5108E27E0D48ULL, 0x240AB57A8B888B20ULL, 0xFC87614BAF287E07ULL,
    0xEF02CDD06FFDB432ULL, 0xA1082C0466DF6C0AULL, 0x8215E577001332C8ULL, 0xD39BB9C3A48DB6CFULL,
    0x2738259634305C14ULL, 0x61CF4F94C97DF93DULL, 0x1B6BACA2AE4E125BULL, 0x758F450C88572E0BULL,
    0x959F587D507A8359ULL, 0xB063E962E045F54DULL, 0x60E8ED72C0DFF5D1ULL, 0x7B64978555326F9FULL,
    0xFD080D236DA814BAULL, 0x8C90FD9B083F4558ULL, 0x106F72FE81E2C590ULL, 0x7976033A39F7D952ULL,
    0xA4EC0132764CA04BULL, 0x733EA705FAE4FA77ULL, 0xB4D8F77BC3E56167ULL, 0x9E21F4F903B33FD9ULL,
    0x9D765E419FB69F6DULL, 0xD30C088BA61EA5EFULL, 0x5D94337FBFAF7F5BULL, 0x1A4E4822EB4D7A59ULL,
    0x6FFE73E81B637FB3ULL, 0xDDF957BC36D8B9CAULL, 0x64D0E29EEA8838B3ULL, 0x08DD9BDFD96B9F63ULL,
    0x087E79E5A57D1D13ULL, 0xE328E230E3E2B3FBULL, 0x1C2559E30F0946BEULL, 0x720BF5F26F4D2EAAULL,
    0xB0774D261CC609DBULL, 0x443F64EC5A371195ULL, 0x4112CF68649A260EULL, 0xD813F2FAB7F5C5CAULL,
    0x660D3257380841EEULL, 0x59AC2C7873F910A3ULL, 0xE846963877671A17ULL, 0x93B633ABFA3469F8ULL,
    0xC0C0F5A60EF4CDCFULL, 0xCAF21ECD4377B28CULL, 0x57277707199B8175ULL, 0x506C11B9D90E8B1DULL,
    0xD83CC2687A19255FULL, 0x4A29C6465A314CD1ULL, 0xED2DF21216235097ULL, 0xB5635C95FF7296E2ULL,
    0x22AF003AB672E811ULL, 0x52E762596BF68235ULL, 0x9AEBA33AC6ECC6B0ULL, 0x944F6DE09134DFB6ULL,
    0x6C47BEC883A7DE39ULL, 0x6AD047C430A12104ULL, 0xA5B1CFDBA0AB4067ULL, 0x7C45D833AFF07862ULL,
    0x5092EF950A16DA0BULL, 0x9338E69C052B8E7BULL, 0x455A4B4CFE30E3F5ULL, 0x6B02E63195AD0CF8ULL,
    0x6B17B224BAD6BF27ULL, 0xD1E0CCD25BB9C169ULL, 0xDE0C89A556B9AE70ULL, 0x50065E535A213CF6ULL,
    0x9C1169FA2777B874ULL, 0x78EDEFD694AF1EEDULL, 0x6DC93D9526A50E68ULL, 0xEE97F453F06791EDULL,
    0x32AB0EDB696703D3ULL, 0x3A6853C7E70757A7ULL, 0x31865CED6120F37DULL, 0x67FEF95D92607890ULL,
    0x1F2B1D1F15F6DC9CULL, 0xB69E38A8965C6B65ULL, 0xAA9119FF184CCCF4ULL, 0xF43C732873F24C13ULL,
    0xFB4A3D794A9A80D2ULL, 0x3550C2321FD6109CULL, 0x371F77E76BB8417EULL, 0x6BFA9AAE5EC05779ULL,
    0xCD04F3FF001A4778ULL, 0xE3273522064480CAULL, 0x9F91508BFFCFC14AULL, 0x049A7F41061A9E60ULL,
    0xFCB6BE43A9F2FE9BULL, 0x08DE8A1C7797DA9BULL, 0x8F9887E6078735A1ULL, 0xB5B4071DBFC73A66ULL,
    0x230E343DFBA08D33ULL, 0x43ED7F5A0FAE657DULL, 0x3A88A0FBBCB05C63ULL, 0x21874B8B4D2DBC4FULL,
    0x1BDEA12E35F6A8C9ULL, 0x53C065C6C8E63528ULL, 0xE34A1D250E7A8D6BULL, 0xD6B04D3B7651DD7EULL,
    0x5E90277E7CB39E2DULL, 0x2C046F22062DC67DULL, 0xB10BB459132D0A26ULL, 0x3FA9DDFB67E2F199ULL,
    0x0E09B88E1914F7AFULL, 0x10E8B35AF3EEAB37ULL, 0x9EEDECA8E272B933ULL, 0xD4C718BC4AE8AE5FULL,
    0x81536D601170FC20ULL, 0x91B534F885818A06ULL, 0xEC8177F83F900978ULL, 0x190E714FADA5156EULL,
    0xB592BF39B0364963ULL, 0x89C350C893AE7DC1ULL, 0xAC042E70F8B383F2ULL, 0xB49B52E587A1EE60ULL,
    0xFB152FE3FF26DA89ULL, 0x3E666E6F69AE2C15ULL, 0x3B544EBE544C19F9ULL, 0xE805A1E290CF2456ULL,
    0x24B33C9D7ED25117ULL, 0xE74733427B72F0C1ULL, 0x0A804D18B7097475ULL, 0x57E3306D881EDB4FULL,
    0x4AE7D6A36EB5DBCBULL, 0x2D8D5432157064C8ULL, 0xD1E649DE1E7F268BULL, 0x8A328A1CEDFE552CULL,
    0x07A3AEC79624C7DAULL, 0x84547DDC3E203C94ULL, 0x990A98FD5071D263ULL, 0x1A4FF12616EEFC89ULL,
    0xF6F7FD1431714200ULL, 0x30C05B1BA332F41CULL, 0x8D2636B81555A786ULL, 0x46C9FEB55D120902ULL,
    0xCCEC0A73B49C9921ULL, 0x4E9D2827355FC492ULL, 0x19EBB029435DCB0FULL, 0x4659D2B743848A2CULL,
    0x963EF2C96B33BE31ULL, 0x74F85198B05A2E7DULL, 0x5A0F544DD2B1FB18ULL, 0x03727073C2E134B1ULL,
    0xC7F6AA2DE59AEA61ULL, 0x352787BAA0D7C22FULL, 0x9853EAB63B5E0B35ULL, 0xABBDCDD7ED5C0860ULL,
    0xCF05DAF5AC8D77B0ULL, 0x49CAD48CEBF4A71EULL, 0x7A4C10EC2158C4A6ULL, 0xD9E92AA246BF719EULL,
    0x13AE978D09FE5557ULL, 0x730499AF921549FFULL, 0x4E4B705B92903BA4ULL, 0xFF577222C14F0A3AULL,
    0x55B6344CF97AAFAEULL, 0xB862225B055B6960ULL, 0xCAC09AFBDDD2CDB4ULL, 0xDAF8E9829FE96B5FULL,
    0xB5FDFC5D3132C498ULL, 0x310CB380DB6F7503ULL, 0xE87FBB46217A360EULL, 0x2102AE466EBB1148ULL,
    0xF8549E1A3AA5E00DULL, 0x07A69AFDCC42261AULL, 0xC4C118BFE78FEAAEULL, 0xF9F4892ED96BD438ULL,
    0x1AF3DBE25D8F45DAULL, 0xF5B4B0B0D2DEEEB4ULL, 0x962ACEEFA82E1C84ULL, 0x046E3ECAAF453CE9ULL,
    0xF05D129681949A4CULL, 0x964781CE734B3C84ULL, 0x9C2ED44081CE5FBDULL, 0x522E23F3925E319EULL,
    0x177E00F9FC32F791ULL, 0x2BC60A63A6F3B3F2ULL, 0x222BBFAE61725606ULL, 0x486289DDCC3D6780ULL,
    0x7DC7785B8EFDFC80ULL, 0x8AF38731C02BA980ULL, 0x1FAB64EA29A2DDF7ULL, 0xE4D9429322CD065AULL,
    0x9DA058C67844F20CULL, 0x24C0E332B70019B0ULL, 0x233003B5A6CFE6ADULL, 0xD586BD01C5C217F6ULL,
    0x5E5637885F29BC2BULL, 0x7EBA726D8C94094BULL, 0x0A56A5F0BFE39272ULL, 0xD79476A84EE20D06ULL,
    0x9E4C1269BAA4BF37ULL, 0x17EFEE45B0DEE640ULL, 0x1D95B0A5FCF90BC6ULL, 0x93CBE0B699C2585DULL,
    0x65FA4F227A2B6D79ULL, 0xD5F9E858292504D5ULL, 0xC2B5A03F71471A6FULL, 0x59300222B4561E00ULL,
    0xCE2F8642CA0712DCULL, 0x7CA9723FBB2E8988ULL, 0x2785338347F2BA08ULL, 0xC61BB3A141E50E8CULL,
    0x150F361DAB9DEC26ULL, 0x9F6A419D382595F4ULL, 0x64A53DC924FE7AC9ULL, 0x142DE49FFF7A7C3DULL,
    0x0C335248857FA9E7ULL, 0x0A9C32D5EAE45305ULL, 0xE6C42178C4BBB92EULL, 0x71F1CE2490D20B07ULL,
    0xF1BCC3D275AFE51AULL, 0xE728E8C83C334074ULL, 0x96FBF83A12884624ULL, 0x81A1549FD6573DA5ULL,
    0x5FA7867CAF35E149ULL, 0x56986E2EF3ED091BULL, 0x917F1DD5F8886C61ULL, 0xD20D8C88C8FFE65FULL,
    0x31D71DCE64B2C310ULL, 0xF165B587DF898190ULL, 0xA57E6339DD2CF3A0ULL, 0x1EF6E6DBB1961EC9ULL,
    0x70CC73D90BC26E24ULL, 0xE21A6B35DF0C3AD7ULL, 0x003A93D8B2806962ULL, 0x1C99DED33CB890A1ULL,
    0xCF3145DE0ADD4289ULL, 0xD0E4427A5514FB72ULL, 0x77C621CC9FB3A483ULL, 0x67A34DAC4356550BULL,
    0xF8D626AAAF278509ULL,
};

// The offsets follow from the table's layout: twelve piece kinds of 64 squares fill 0 to 767, four
// castling keys 768 to 771, eight en passant files 772 to 779, and the one turn key is last at
// 780.
constexpr int PG_CASTLE = 768;
constexpr int PG_EP = 772;
constexpr int PG_TURN = 780;

// Builds the key from scratch by XORing one table number for each piece, castling right,
// capturable en passant file and for White to move. XOR makes the order of the steps irrelevant,
// but each term has to match the format exactly: a single wrong one gives a different key, and
// pg_book_find then finds no entries for the position.
u64 polyglot_key(const Board* board) {
    ASSERT(board != NULL);
    u64 key = 0;
    for (int c = WHITE; c <= BLACK; c++)
        for (int t = PAWN; t <= KING; t++) {
            // Kinds alternate black, white for each type from the pawn up.
            int kind = 2 * (t - 1) + (c == WHITE ? 1 : 0);
            // A copy of the bitboard, because pop_lsb removes the squares from it one by one until
            // it is empty.
            u64 bb = board->pcs[c][t];
            while (bb) {
                // The format numbers squares from a1 upwards, this engine
                // from a8 downwards: the same files, the ranks mirrored.
                int sq = pop_lsb(&bb) ^ 56;
                // A white king on e1 is square 60 here, and 60 ^ 56 = 4; its kind is 11, so the
                // index is 64 * 11 + 4 = 708. A black pawn on a7 is square 8, which becomes 48,
                // and with kind 0 the index is 48.
                key ^= polyglot_random[64 * kind + sq];
            }
        }
    // Rights bits 1, 2, 4, 8 are the format's castling keys 0 to 3.
    int rights = board->posp->castle_rights;
    for (int i = 0; i < 4; i++)
        if (rights & (1 << i))
            key ^= polyglot_random[PG_CASTLE + i];
    // A pawn of the side to move beside the pawn that double-stepped is a
    // pawn attacking the square it passed over.
    int ep = board->posp->ep_sq;
    // Zero can stand for no en passant square because square 0 is a8, which no pawn passes over.
    // Attacks of an enemy pawn placed on ep reach exactly the squares from which our pawns could
    // capture there: after e2-e4 that is d4 and f4, seen from e3. Only the pawn's presence counts,
    // so a pinned pawn still adds the key. Leaving out the test would change the key after double
    // steps that nobody can answer en passant.
    if (ep && (pawn_attacks(!board->color, ep) & board->pcs[board->color][PAWN]))
        key ^= polyglot_random[PG_EP + get_file(ep)];
    // Only White to move adds a number; with Black to move the key stays as it is.
    if (board->color == WHITE)
        key ^= polyglot_random[PG_TURN];
    return key;
}

// Book files store numbers with the highest byte first. Assembling them by shifts gives the same
// value on hosts of either byte order and needs no alignment of p.
static u64 read_be64(const unsigned char* p) {
    u64 v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | p[i];
    return v;
}

// Unpacks one 16-byte record: key in bytes 0 to 7, move in 8 and 9, weight in 10 and 11, learn in
// 12 to 15, all with the high byte first. p must point to a whole record; nothing is validated
// here, and the move stays in the book's own encoding until pg_decode_move.
static void decode_entry(const unsigned char* p, PolyglotEntry* e) {
    e->key = read_be64(p);
    e->move = (uint16_t)(p[8] << 8 | p[9]);
    e->weight = (uint16_t)(p[10] << 8 | p[11]);
    // The casts come before the shifts because a byte is promoted to signed int, where a value of
    // 128 or more shifted left by 24 would not fit.
    e->learn = (uint32_t)p[12] << 24 | (uint32_t)p[13] << 16 | (uint32_t)p[14] << 8 | p[15];
}

// Read count entries from entry index on; false on a failure or a short
// read (the file shrank since it was opened).
static bool read_entries(const PolyglotBook* book, s64 index, int count, unsigned char* buf) {
    // Both the byte count and the offset are widened before the multiplication, so that a large
    // entry index is not cut to 32 bits on the way.
    size_t want = (size_t)count * POLYGLOT_ENTRY_SIZE, done = 0;
    off_t off = (off_t)index * POLYGLOT_ENTRY_SIZE;
    while (done < want) {
        // pread takes its position as an argument and leaves the descriptor's own offset alone, so
        // probes do not depend on where the opening pass or an earlier probe stopped. It may
        // deliver less than asked for, hence the loop and the advancing offset.
        ssize_t n = pread(book->fd, buf + done, want - done, off + (off_t)done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is the end of the file. Since callers ask only for entries counted at
        // opening, it means the data is gone, and it must end the loop, which would otherwise spin
        // forever.
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// Formats into the caller's buffer, cutting the text to fit and always terminating it. A null
// buffer or a size of 0 drops the message, so callers that want no text need no special case.
static void set_msg(char* msg, size_t size, const char* format, ...) PRINTF_LIKE(3, 4);
static void set_msg(char* msg, size_t size, const char* format, ...) {
    if (!msg || !size)
        return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, size, format, ap);
    va_end(ap);
}

// Running total of the bytes read by the checking pass of pg_book_open, over all opens and
// including those that fail later in the pass. Probes go through read_entries and are not counted.
static s64 bytes_read = 0;

s64 pg_bytes_read() { return bytes_read; }

// Brings a book into the closed state, which the rest of the module recognises by fd being
// negative. Closing a closed book is harmless, but fd must already hold either a negative value or
// a descriptor the book owns, since anything else would be closed here.
void pg_book_close(PolyglotBook* book) {
    ASSERT(book != NULL);
    if (book->fd >= 0)
        close(book->fd);
    book->fd = -1;
    book->nentries = 0;
    book->index.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory of a large book's index
    // to be given back.
    book->index.shrink_to_fit();
    book->path[0] = '\0';
}

// Opens the file, checks its whole length and fills the block index in the same pass. The book
// takes over the descriptor only after every check has passed, so each failure closes the local fd
// and leaves the book closed. PG_OPEN_REMARK still means a usable book, with something worth
// telling the user in msg.
int pg_book_open(PolyglotBook* book, const char* path, char* msg, size_t size) {
    ASSERT(book != NULL);
    ASSERT(path != NULL);
    // The old book goes first, so a failure never leaves its entries in use under this structure.
    // A caller that wants to keep the old book until the new one has proved good must open into
    // another structure, as polyglot_open does.
    pg_book_close(book);
    set_msg(msg, size, "%s", "");
    // Not blocking: a named pipe given by mistake must not hang the engine.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The system's text for a missing file is left out on purpose: GUIs
        // take "No such file or directory" from an engine as its own
        // failure to start.
        if (errno == ENOENT)
            set_msg(msg, size, "Polyglot book %s was not found", path);
        else
            set_msg(msg, size, "Can't open Polyglot book %s: %s", path, strerror(errno));
        return PG_OPEN_FAILED;
    }
    // The checks ask the open descriptor rather than the path, so they describe the very file that
    // is read below even if the path is replaced meanwhile.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        set_msg(msg, size, "Can't open Polyglot book %s: %s", path, strerror(errno));
        close(fd);
        return PG_OPEN_FAILED;
    }
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
        set_msg(msg, size, "Polyglot book %s is %s", path, S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
        close(fd);
        return PG_OPEN_FAILED;
    }
    // Only whole entries count. With 16-byte entries, a file of 35 bytes gives 2 entries and 3
    // extra bytes, which are mentioned in the message but not read; a file of fewer than 16 bytes
    // is refused as holding none.
    s64 nentries = (s64)st.st_size / POLYGLOT_ENTRY_SIZE;
    int extra = (int)((s64)st.st_size % POLYGLOT_ENTRY_SIZE);
    if (nentries == 0) {
        set_msg(msg, size, "Polyglot book %s holds no entries", path);
        close(fd);
        return PG_OPEN_FAILED;
    }

    // One pass over the file: the bisection needs the order, and entries of
    // weight 0 are worth a word.
    static unsigned char buf[4096 * POLYGLOT_ENTRY_SIZE];
    static_assert(4096 % POLYGLOT_BLOCK == 0, "reads of the check begin on block borders");
    std::vector<u64> idx;
    // The division rounds up, because a last, partly filled block gets its index key too. The loop
    // below adds exactly this many keys.
    idx.reserve((size_t)((nentries + POLYGLOT_BLOCK - 1) / POLYGLOT_BLOCK));
    u64 prev = 0;
    s64 zero_weights = 0, index = 0;
    // index advances by whole entries in the inner loop. Each round reads up to 4096 of them, and
    // the last round what is left.
    while (index < nentries) {
        int count = nentries - index < 4096 ? (int)(nentries - index) : 4096;
        size_t want = (size_t)count * POLYGLOT_ENTRY_SIZE, got = 0;
        int err = 0;
        while (got < want) {
            ssize_t n = read(fd, buf + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                err = errno;
            if (n <= 0)
                break;
            got += (size_t)n;
            bytes_read += n;
        }
        // A short count with err still 0 means that the file ended early, and then the message
        // carries no system text after the path.
        if (got < want) {
            set_msg(msg, size, "Can't read Polyglot book %s%s%s", path, err ? ": " : "", err ? strerror(err) : "");
            close(fd);
            return PG_OPEN_FAILED;
        }
        for (int i = 0; i < count; i++, index++) {
            PolyglotEntry e;
            decode_entry(buf + (size_t)i * POLYGLOT_ENTRY_SIZE, &e);
            // Equal neighbours are fine, as a position has one entry for each of its moves; only a
            // falling key is refused. pg_book_find relies on this order both to choose a block and
            // to stop at the first larger key. The entry number in the message counts from 1.
            if (index > 0 && e.key < prev) {
                set_msg(msg, size, "Polyglot book %s is not sorted by key (entry %" PRId64 "), it is not used",
                        path, index + 1);
                close(fd);
                return PG_OPEN_FAILED;
            }
            prev = e.key;
            zero_weights += e.weight == 0;
            // The index has to hold the first key of every block in file order, since pg_book_find
            // turns a position in it straight into an entry number.
            if (index % POLYGLOT_BLOCK == 0)
                idx.push_back(e.key);
        }
    }

    // From here on the book owns the descriptor, and pg_book_close is what releases it.
    book->fd = fd;
    book->nentries = nentries;
    book->index.swap(idx);
    strlcpy(book->path, path, sizeof book->path);
    int status = PG_OPEN_OK;
    set_msg(msg, size, "Polyglot book %s: %" PRId64 " entries", path, nentries);
    if (extra) {
        // The remarks are appended to the text already there. Since that text is terminated inside
        // the buffer, len is below size and the remainder has room for at least the terminator; a
        // message that is already full simply gains nothing.
        size_t len = msg ? strlen(msg) : 0;
        set_msg(msg + len, size - len, ", the last %d byte%s (not a whole entry) ignored", extra,
                extra == 1 ? "" : "s");
        status = PG_OPEN_REMARK;
    }
    if (zero_weights) {
        size_t len = msg ? strlen(msg) : 0;
        set_msg(msg + len, size - len, ", %" PRId64 " of weight 0 (never played)", zero_weights);
        status = PG_OPEN_REMARK;
    }
    return status;
}

// Copies the entries of key to out in file order and returns their number, at most max; 0 means
// that the position is not in the book or no book is open, and -1 that a read failed. After -1,
// out may already hold entries from an earlier block and is not to be used.
int pg_book_find(const PolyglotBook* book, u64 key, PolyglotEntry* out, int max) {
    ASSERT(book != NULL);
    ASSERT(out != NULL);
    if (book->fd < 0)
        return 0;
    // The entries of the key begin in the last block whose first key is
    // below it (or in the first block).
    auto it = std::lower_bound(book->index.begin(), book->index.end(), key);
    s64 lo = it == book->index.begin() ? 0 : (s64)(it - book->index.begin() - 1) * POLYGLOT_BLOCK;
    constexpr int BLOCK = POLYGLOT_BLOCK;
    unsigned char buf[BLOCK * POLYGLOT_ENTRY_SIZE];
    int n = 0;
    s64 index = lo;
    // Normally one block is enough. The loop goes on when the block ends before a larger key has
    // shown up, either because the entries run across the border or because they begin exactly at
    // the next block.
    while (index < book->nentries && n < max) {
        int count = book->nentries - index < BLOCK ? (int)(book->nentries - index) : BLOCK;
        if (!read_entries(book, index, count, buf))
            return -1;
        for (int i = 0; i < count; i++) {
            PolyglotEntry e;
            decode_entry(buf + (size_t)i * POLYGLOT_ENTRY_SIZE, &e);
            if (e.key < key)
                continue;
            // The order of the file makes the first larger key the end of the search. The test for
            // max has to come before the store, as out has room for no more than that.
            if (e.key > key || n == max)
                return n;
            out[n++] = e;
        }
        index += count;
    }
    return n;
}

// Turns a book move into the matching move of the legal list, or NULLMOVE if there is none. Taking
// the move from the list rather than building it gives it the engine's own flags and keeps a
// damaged entry, or one whose key belongs to another position by chance, from ever being played.
// legal must have been generated for this same board.
Move pg_decode_move(const Board* board, const MoveList* legal, uint16_t pg_move) {
    ASSERT(board != NULL);
    ASSERT(legal != NULL);
    // From the low end the fields are three bits each: target file, target rank, origin file,
    // origin rank, promotion. Ranks count from White's side and are turned over for this engine.
    // For e2-e4 the value is 796: file 4 and rank 3 give to = 4 * 8 + 4 = 36, file 4 and rank 1
    // give from = 6 * 8 + 4 = 52.
    int to = (7 - ((pg_move >> 3) & 7)) * 8 + (pg_move & 7);
    int from = (7 - ((pg_move >> 9) & 7)) * 8 + ((pg_move >> 6) & 7);
    int prom = (pg_move >> 12) & 7;
    // Three bits can hold 5 to 7, which name no promotion piece, so such an entry is dropped.
    if (prom > 4)
        return NULLMOVE;
    // This engine's piece types count the pawn as 1, so the book's pieces move up by one: knight 1
    // becomes 2, queen 4 becomes 5. Zero stays zero and matches only moves without promotion.
    int prom_type = prom ? prom + 1 : 0;    // 1 knight ... 4 queen
    for (int i = 0; i < legal->nmoves; i++) {
        Move m = legal->moves[i];
        if (get_from(m) != from)
            continue;
        if (is_castling(m)) {
            // Written as the king taking its own rook, which no other move
            // can be.
            int side = (m & LONG_CASTLE_FLAG) ? 1 : 0;
            // White's short castling from e1 with the rook on h1 is stored as e1h1, value 263,
            // which gives from = 60 and to = 63. The comparison is with the rook's square and not
            // with the king's target, so in a Chess960 position an ordinary king step to g1 is not
            // mistaken for castling.
            if (prom == 0 && to == castling.rook_sq[board->color][side][0])
                return m;
        } else if (get_to(m) == to && get_prom(m) == prom_type)
            return m;
    }
    return NULLMOVE;
}

// Fills list and weights in parallel, weights[i] belonging to list->moves[i], and returns the sum
// of the weights, or -1 if the book could not be read. A sum of 0 does not mean an empty list: the
// entries may all have weight 0, so callers that care look at list->nmoves. weights needs room for
// MAX_MOVES values.
int pg_book_moves(const PolyglotBook* book, const Board* board, MoveList* list, int* weights) {
    ASSERT(book != NULL);
    ASSERT(board != NULL);
    ASSERT(list != NULL);
    ASSERT(weights != NULL);
    list->nmoves = 0;
    PolyglotEntry entries[MAX_MOVES];
    int n = pg_book_find(book, polyglot_key(board), entries, MAX_MOVES);
    if (n < 0)
        return -1;
    // Most positions of a game are outside the book, so the legal moves are generated only once
    // there is an entry to match against them.
    if (n == 0)
        return 0;
    MoveList legal;
    gen_moves(board, &legal);
    int total = 0;
    for (int i = 0; i < n; i++) {
        Move m = pg_decode_move(board, &legal, entries[i].move);
        // An entry that fits no legal move is passed over and its weight stays out of the total;
        // otherwise a random draw below the total could land on a share that belongs to no move.
        if (m == NULLMOVE)
            continue;
        list->moves[list->nmoves] = m;
        weights[list->nmoves++] = entries[i].weight;
        total += entries[i].weight;
    }
    return total;
}

// Takes out the moves whose share of the total weight is below min_share and returns the weight
// that remains. Dropped moves are marked VAL_NONE instead of being removed, which keeps list and
// weights aligned. With weights 60, 30, 10 and a share of 0.2 the limit is 20, so 10 is dropped
// and 90 returned.
int pg_apply_min_share(const MoveList* list, int* weights, double min_share) {
    ASSERT(list != NULL);
    ASSERT(weights != NULL);
    int total = 0;
    for (int i = 0; i < list->nmoves; i++)
        if (weights[i] != VAL_NONE)
            total += weights[i];
    // A second pass is needed because the limit depends on the complete total. Lowering the total
    // while moves are dropped would make the outcome depend on their order.
    int left = 0;
    for (int i = 0; i < list->nmoves; i++) {
        if (weights[i] == VAL_NONE)
            continue;
        // A share of 0 gives a limit of 0 and drops nothing, not even weight 0. A move exactly on
        // the limit stays, as the comparison is strict.
        if ((double)weights[i] < min_share * total)
            weights[i] = VAL_NONE;
        else
            left += weights[i];
    }
    return left;
}

// The engine's Polyglot book and its settings.
static PolyglotBook pg_book;
// Only remembered while the configuration is read; polyglot_startup does the opening.
static char pg_config_path[256] = "";
static int pg_depth = 0;            // plies; 0 = no limit
// Fraction of a position's total weight, so 0.05 stands for 5 percent; 0 keeps all moves.
static double pg_min_share = 0.0;

// Returns true if the key is one of this module's, even when its value is rejected, so the result
// says who handles the option and not whether the value was good.
bool polyglot_config_option(const char* key, const char* value) {
    ASSERT(key != NULL);
    ASSERT(value != NULL);
    if (!strcmp(key, "polyglot_book")) {
        strlcpy(pg_config_path, value, sizeof pg_config_path);
        return true;
    }
    if (!strcmp(key, "polyglot_book_depth")) {
        s64 v = read_s64(value);
        // Checked as a 64-bit number before the cast, so a value too large for int is reported
        // instead of wrapping. Zero is refused here as well: no limit is the default and is had by
        // leaving the option out.
        if (v >= 1 && v <= INT_MAX)
            pg_depth = (int)v;
        else
            my_error("config: invalid polyglot book depth: %s", value);
        return true;
    }
    return false;
}

// Replaces the engine's book. If the new file can't be used, the current book stays open and msg
// tells why; an empty path closes the book and leaves msg empty.
int polyglot_open(const char* path, char* msg, size_t size) {
    ASSERT(path != NULL);
    if (!*path) {
        pg_book_close(&pg_book);
        set_msg(msg, size, "%s", "");
        return PG_OPEN_OK;
    }
    // Checked and indexed in the one pass of the open; the book in use
    // gives way only to one that opened.
    PolyglotBook fresh;
    int status = pg_book_open(&fresh, path, msg, size);
    if (status == PG_OPEN_FAILED)
        return status;
    // The new book has passed its checks, with or without a remark, so the old descriptor can be
    // released before its field is overwritten. In the other order it would leak.
    pg_book_close(&pg_book);
    pg_book.fd = fresh.fd;
    pg_book.nentries = fresh.nentries;
    pg_book.index.swap(fresh.index);
    strlcpy(pg_book.path, fresh.path, sizeof pg_book.path);
    // The descriptor now belongs to pg_book. Clearing it here leaves a single owner, so nothing
    // done to fresh can close the file under the book in use.
    fresh.fd = -1;
    return status;
}

// Opens the configured book, if there is one. It has to run after the configuration has been read,
// because polyglot_config_option is what fills in the path.
void polyglot_startup() {
    if (!pg_config_path[0])
        return;
    char msg[512];
    int status = polyglot_open(pg_config_path, msg, sizeof msg);
    // Only a book without remarks gets the plain line. Remarks and failures both go through
    // my_notice, and after a failure the program simply runs without this book.
    if (status == PG_OPEN_OK)
        printf("%s\n", msg);
    else
        my_notice("%s", msg);
}

void polyglot_close() { pg_book_close(&pg_book); }
bool polyglot_is_open() { return pg_book.fd >= 0; }
// Points into the book's own storage, so the text changes with the next open or close; a caller
// that needs it longer has to copy it.
const char* polyglot_path() { return pg_book.fd >= 0 ? pg_book.path : ""; }
// Zero and negative values both switch the limit off, unlike in the configuration, where they are
// reported as invalid.
void polyglot_set_depth(int plies) { pg_depth = plies > 0 ? plies : 0; }
// Anything not above 0, NaN included, becomes 0 and switches the filter off.
void polyglot_set_min_share(double share) { pg_min_share = share > 0 ? share : 0; }

// The one random draw behind the choice of a Polyglot book move: 0 to n - 1
// (n > 0), from the generator the own book draws its moves from.
static int book_random(int n) { return (int)book_rand_below((u64)n); }

// The book's moves of the position; on a failed read the book is reported
// and closed, and play goes on without it.
static int read_book_moves(const Board* board, MoveList* list, int* weights) {
    int total = pg_book_moves(&pg_book, board, list, weights);
    if (total < 0) {
        // The notice comes before the close because pg_book_close empties the path it prints. The
        // negative total is still returned, so callers can tell a failed read from a position
        // without moves.
        my_notice("Can't read Polyglot book %s, it is no longer used", pg_book.path);
        pg_book_close(&pg_book);
        list->nmoves = 0;
    }
    return total;
}

// Chooses a move in three steps: read the position's moves, drop those below the minimum share,
// then draw at random over the weight that is left. NULLMOVE tells the caller to find a move some
// other way. It does not look for Chess960 itself; get_any_book_move does that first.
Move get_polyglot_move(Board* board, bool show) {
    ASSERT(board != NULL);
    // The limit counts plies played: with a depth of 10 the book answers at plies 0 to 9 and is
    // silent from ply 10 on.
    if (pg_book.fd < 0 || (pg_depth > 0 && get_game_ply(board) >= pg_depth))
        return NULLMOVE;
    MoveList list;
    int weights[MAX_MOVES];
    if (read_book_moves(board, &list, weights) < 0)
        return NULLMOVE;
    int total = pg_apply_min_share(&list, weights, pg_min_share);
    // Covers a position without book moves as well as one where all weights are 0. It must come
    // before the draw, since book_random needs a number above 0.
    if (total <= 0)
        return NULLMOVE;
    if (show)
        print_book_x(board, &list, weights, total);
    // The draw runs from 0 to total - 1 over the weight left after filtering, so it needs the same
    // total that pg_apply_min_share returned and not the one from before.
    return choose_book_move(&list, weights, book_random(total));
}

Move get_any_book_move(Board* board, bool show, const AvlNode* tree) {
    // Both books hold standard chess: a Chess960 game uses them only from
    // the standard position.
    if (board->chess960 && !has_standard_castling(board))
        return NULLMOVE;
    // The Polyglot book has precedence, and the own book is asked only when it gives nothing.
    // settings.book_mode governs the own book alone; the Polyglot book is switched off by closing
    // it.
    Move move = get_polyglot_move(board, show);
    if (move == NULLMOVE && settings.book_mode != BOOK_OFF)
        move = get_book_move(board, show, tree);
    return move;
}

// Lists everything the book holds for the position, without the depth limit or the minimum share,
// so moves that get_polyglot_move would not choose appear too. Returns false only if no book was
// open on entry.
bool print_polyglot_book(Board* board) {
    ASSERT(board != NULL);
    if (pg_book.fd < 0)
        return false;
    MoveList list;
    int weights[MAX_MOVES];
    // A failed read has already been reported and the book closed by read_book_moves, so true is
    // returned and there is nothing more to print.
    int total = read_book_moves(board, &list, weights);
    if (total < 0)
        return true;
    printf("Polyglot book %s:\n", pg_book.path);
    if (list.nmoves == 0) {
        printf("There are no book moves for the current position\n");
        return true;
    }
    for (int i = 0; i < list.nmoves; i++) {
        char san[256];
        move_to_san(san, board, list.moves[i]);
        // The percentage is of the unfiltered total: 30 out of 120 shows as 25%. When all entries
        // have weight 0 the total is 0, and the test avoids dividing by it.
        printf("  %s: %d (%.0f%%)\n", san, weights[i], total ? (double)weights[i] / total * 100.0 : 0.0);
    }
    printf("%d book moves were found\n", list.nmoves);
    return true;
}
