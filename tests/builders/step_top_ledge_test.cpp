// The step top over a thin wall, and the up bump's ceiling over one, on a script face whose
// strokes curve all the way round.
#include <gtest/gtest.h>

#include <vector>

#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "testkit/mesh_audit.h"

using namespace qv;

namespace {

// 'A' of Lobster (Debian fonts-lobster) as typed text outlines it at an em of 36 mm
// (glyphs::Font::glyph), in path units.
const IntPaths kLobsterA = {
    {
      {6053, -4001}, {5984, -3886}, {5915, -3753}, {5849, -3597}, {5787, -3415}, {5731, -3201}, {5684, -2952},
      {5647, -2662}, {5624, -2328}, {5616, -1944}, {5621, -1615}, {5636, -1270}, {5661, -910}, {5696, -535},
      {5740, -147}, {5794, 254}, {5856, 668}, {5928, 1095}, {6008, 1533}, {6097, 1981}, {6195, 2440}, {6300, 2909},
      {6413, 3386}, {6535, 3872}, {6663, 4365}, {6800, 4866}, {6943, 5373}, {7093, 5885}, {7251, 6403},
      {7414, 6925}, {7585, 7451}, {7761, 7981}, {7944, 8513}, {8132, 9047}, {8326, 9583}, {8526, 10119},
      {8730, 10656}, {8940, 11192}, {9155, 11727}, {9375, 12260}, {9598, 12791}, {9827, 13319}, {10059, 13843},
      {10296, 14364}, {10766, 14315}, {11229, 14253}, {11689, 14177}, {12149, 14084}, {12613, 13972},
      {13084, 13840}, {13567, 13685}, {14065, 13506}, {14581, 13301}, {15120, 13068}, {12348, 0}, {17532, 0},
      {23184, 26496}, {22915, 26597}, {22633, 26686}, {22340, 26763}, {22042, 26828}, {21744, 26883},
      {21449, 26926}, {21164, 26959}, {20893, 26982}, {20641, 26995}, {20412, 27000}, {20033, 26987},
      {19652, 26950}, {19269, 26889}, {18885, 26804}, {18500, 26697}, {18114, 26567}, {17728, 26416},
      {17340, 26244}, {16953, 26051}, {16565, 25839}, {16178, 25607}, {15791, 25357}, {15404, 25089},
      {15019, 24804}, {14634, 24502}, {14250, 24183}, {13869, 23850}, {13488, 23501}, {13110, 23137},
      {12734, 22761}, {12360, 22370}, {11988, 21968}, {11620, 21553}, {11254, 21128}, {10892, 20691},
      {10533, 20244}, {10177, 19788}, {9826, 19323}, {9479, 18850}, {9136, 18369}, {8797, 17880}, {8464, 17386},
      {8135, 16885}, {7812, 16379}, {7587, 16400}, {7367, 16418}, {7153, 16435}, {6946, 16449}, {6745, 16461},
      {6552, 16470}, {6367, 16478}, {6191, 16483}, {6024, 16486}, {5868, 16488}, {5187, 16469}, {4528, 16416},
      {3891, 16330}, {3280, 16211}, {2696, 16062}, {2142, 15883}, {1620, 15678}, {1131, 15447}, {679, 15192},
      {265, 14913}, {-107, 14614}, {-438, 14296}, {-724, 13959}, {-963, 13606}, {-1152, 13238}, {-1290, 12856},
      {-1375, 12463}, {-1404, 12060}, {-1374, 11660}, {-1289, 11303}, {-1153, 10989}, {-970, 10718}, {-747, 10489},
      {-486, 10302}, {-193, 10157}, {125, 10054}, {468, 9992}, {828, 9972}, {1155, 9987}, {1466, 10035},
      {1755, 10111}, {2019, 10217}, {2254, 10349}, {2455, 10508}, {2619, 10691}, {2741, 10898}, {2817, 11126},
      {2844, 11376}, {2835, 11529}, {2812, 11685}, {2776, 11839}, {2731, 11986}, {2677, 12122}, {2618, 12244},
      {2556, 12346}, {2493, 12424}, {2432, 12474}, {2376, 12492}, {2547, 12837}, {2779, 13142}, {3070, 13408},
      {3417, 13638}, {3820, 13833}, {4275, 13995}, {4782, 14127}, {5337, 14231}, {5940, 14309}, {6588, 14364},
      {6287, 13829}, {5994, 13293}, {5707, 12756}, {5426, 12218}, {5153, 11680}, {4887, 11143}, {4628, 10607},
      {4377, 10073}, {4134, 9541}, {3900, 9012}, {3674, 8487}, {3456, 7967}, {3248, 7451}, {3048, 6941},
      {2858, 6437}, {2678, 5939}, {2508, 5449}, {2347, 4967}, {2198, 4494}, {2058, 4030}, {1930, 3576},
      {1813, 3132}, {1707, 2700}, {1612, 2279}, {1530, 1870}, {1459, 1474}, {1401, 1092}, {1355, 724}, {1322, 371},
      {1302, 33}, {1296, -288}, {1338, -1035}, {1461, -1678}, {1655, -2224}, {1912, -2681}, {2224, -3058},
      {2582, -3361}, {2979, -3600}, {3405, -3780}, {3852, -3912}, {4313, -4002}, {4778, -4058}, {5240, -4089},
      {5690, -4101}, {6120, -4104},
    },
    {
      {15019, 14819}, {14589, 14976}, {14155, 15123}, {13716, 15261}, {13275, 15389}, {12831, 15509},
      {12386, 15621}, {11940, 15725}, {11495, 15822}, {11052, 15912}, {11341, 16483}, {11635, 17044},
      {11932, 17593}, {12232, 18131}, {12535, 18655}, {12840, 19165}, {13147, 19659}, {13457, 20138},
      {13768, 20600}, {14081, 21043}, {14394, 21467}, {14709, 21871}, {15024, 22254}, {15340, 22616},
      {15655, 22954}, {15970, 23268}, {16285, 23557}, {16598, 23820}, {16911, 24056}, {17222, 24264},
      {17532, 24444}, {15444, 14652},
    },
};

}  // namespace

// A 0.8 mm wall under the first-start 0.6 mm pen is thin by 0.01 mm: the ledge under the
// step starts 1.35 pens in, a hundredth inside the wall's inset. The two outlines, each
// cleaned on its own, crossed where the strokes curve, and every profile with the shared
// step top left this letter open ("the body is open"), though its strokes are 5.2 mm wide.
TEST(StepTopOverAThinWall, ScriptLetterBuildsClosedAndUncrossed) {
    for (int kind : {kProfilePlain, kProfileSideBumpArc, kProfileSideBumpTriangle}) {
        for (float height : {1.0f, 3.0f, 10.0f}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", step " << height << " mm");
            BodyParams wanted;
            wanted.kind = kind;
            wanted.upMode = kUpStep;
            wanted.wallWidth = 0.8f;
            wanted.upStepHeight = height;
            const BodyParamsCheck checked = checkBodyParams(wanted);
            ASSERT_TRUE(checked.messages.empty());
            const BuiltLetters built = buildLetters({kLobsterA}, 1.0f, checked.params, Color4B(200, 200, 200, 255));
            ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
            const auto body = testkit::auditClosedBody(built.items[0].mainMesh, testkit::ClosedBodyExpectation());
            EXPECT_TRUE(body.ok) << body.message;
        }
    }
}

// The up bump carries its rim over a thin wall's hollow on a ceiling that starts where the
// step's ledge does, a printed width inside the letter: under a 0.8 mm wall the ring from the
// wall's inset to it is a hundredth wide, and the up bump drew it whatever its outlines did,
// which left this letter open ("the body is open"). The panel offers the up bump no step
// top; the builders take one all the same, for its bands, with the rim in place of its mesh.
TEST(StepTopOverAThinWall, UpBumpCeilingBuildsClosedAndUncrossed) {
    for (float wall : {0.6f, 0.8f, 1.2f}) {
        for (bool stepTop : {false, true}) {
            SCOPED_TRACE(testing::Message() << "wall " << wall << (stepTop ? ", step top" : ""));
            BodyParams wanted;
            wanted.kind = kProfileUpBump;
            wanted.wallWidth = wall;
            const BodyParamsCheck checked = checkBodyParams(wanted);
            ASSERT_TRUE(checked.messages.empty());
            BodyParams block = checked.params;
            if (stepTop) {
                block.upMode = kUpStep;
                block.upStepHeight = 3.0f;
            }
            const BuiltLetters built = buildLetters({kLobsterA}, 1.0f, block, Color4B(200, 200, 200, 255));
            ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
            const auto body = testkit::auditClosedBody(built.items[0].mainMesh, testkit::ClosedBodyExpectation());
            EXPECT_TRUE(body.ok) << body.message;
        }
    }
}
