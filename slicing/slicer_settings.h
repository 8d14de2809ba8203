#pragma once
// Every setting the external slicer reads from its configuration file: a top block and 34
// sections, one field per key. A field is identified by its section and key (keys repeat
// across sections). One table (slicerSettingKeys) lists every key in file order with its
// type, default and clamp range; reset, clamp and the configuration writer are driven by it,
// so a key is added in one place.

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

// The ten enumerations whose values are written as names.
enum class SlicerEnum { StopPos, StartEndFlavor, ShellStartMode, ShellPlanType, InfillShape, HoleInfillShape, SupportPathShape, FanState, FanExtraState, TravelLift };

struct SlicerSettings {
    struct Top {
        float precision = 0.1f;
        float filamentDiameter = 1.75f;
        float extrusionRatio = 1.09f;
        float firstExtrusionRatio = 1.09f;
        float layerHeight = 0.18f;
        float firstLayerHeight = 0.27f;
        float pathWidth = 0.4f;
        float baseSpeed = 80.0f;  // the speeds the engine gets are floats: a typed 10.5 mm/s prints at 10.5
        float travelSpeed = 120.0f;
        float travelZSpeed = 7.0f;
        int minSpeed = 5;
        int rightTemp = 200;
        int leftTemp = 200;
        bool combinedExtruder = false;
        int platTemp = 50;
        bool platPartition = false;
        bool lineNumber = false;
        int lineNumberMod = 0;
        int stopPos = 1;
        int startEndFlavor = 0;
        bool fixPolyClockwise = true;
    } top;
    struct CoordTransform {
        bool enable = false;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float scaleZ = 1.0f;
    } coordTransform;
    struct Dimension {
        bool enable = false;
        float innerOfs = 0.1f;
        float outerOfs = 0.0f;
    } dimension;
    struct Shell {
        int count = 2;
        float outerMaxSpeed = 40.0f;
        float outerSpeedRatio = 0.5f;
        float hangOuterSpeedRatioQV = 0.5f;
        float visibleInnerSpeedRatio = 0.7f;
        float invisibleInnerSpeedRatio = 1.0f;
        float innerOverlapRatio = 0.3f;
        float maxThinwallRatio = 1.3f;
        float minThinwallRatio = 0.4f;
        float minInnerShellRatio = 4.0f;
        float fragThresholdRatio = 15.0f;
        bool fixedThicknessPart = false;
        float firstExtrusionRatio = 1.09f;
        float seamSpeedRatio = 0.15f;
        float seamDecelerateDist = 10.0f;
        int startMode = 0;
        float startClosestX0 = -10000.0f;
        float startClosestY0 = -100.0f;
        float startClosestX1 = -10000.0f;
        float startClosestY1 = -100.0f;
        float maxConcaveAngle = 175.0f;
        float maxConvexAngle = 150.0f;
        bool alterableStart = true;
        float decSpeedAreaThreshold = 30.0f;
        int shellPlanType = 0;
    } shell;
    struct LiningShell {
        bool enable = false;
        int extruderId = 1;
        float bottomDisableThickness = 0.0f;
        float topDisableThickness = 0.0f;
    } liningShell;
    struct Infill {
        int topSolidCnt = 3;
        int bottomSolidCnt = 3;
        float density = 0.15f;
        float solidDensity = 1.0f;
        int shape = 2;
        float overlapRatio = 0.15f;
        int startAngle = 45;
        int crossAngle = 90;
        int topMaxSpeed = 70;
        float solidSpeedRatio = 0.7f;
        float sparseSpeedRatio = 1.0f;
        int solidCombineCnt = 1;
        int sparseCombineCnt = 2;
        float minCombineLayerArea = 150.0f;
        int insideSolidInterval = 0;
        int insideSolidCnt = 1;
        float maxThinwallRatio = 1.71f;
        float thinwallRatioStep = 0.5f;
        int thinwallStepCnt = 3;
        float sparseExtrusionRatio = 1.09f;
        float firstExtrusionRatio = 1.09f;
        float decSpeedAreaThreshold = 30.0f;
    } infill;
    struct Bridge {
        bool enable = true;
        float minArea = 15.0f;
        float speedRatio = 0.8f;
        int angleResolution = 15;
    } bridge;
    struct HoleInfill {
        bool enable = false;
        int bottomLayerCnt = 3;
        float density = 0.3f;
        int shape = 1;
        float overlapRatio = 0.15f;
        float speedRatio = 1.0f;
    } holeInfill;
    struct Raft {
        bool enable = false;
        int extruderId = 0;
        float margin = 5.0f;
        float liftHeight = 0.2f;
        float aboveExtrusionRatio = 0.6f;
        int outlineMaxSpeed = 80;
        float bottomHeight = 0.4f;
        float bottomWidth = 2.0f;
        int bottomLayerCnt = 1;
        float bottomDensity = 0.5f;
        int bottomSpeed = 10;
        float bottomAboveHeight = 0.4f;
        float bottomAboveWidth0 = 1.5f;
        float bottomAboveWidth1 = 1.0f;
        int bottomAboveLayerCnt = 0;
        int bottomAboveSpeed = 15;
        float middleHeight = 0.2f;
        float middleWidth = 0.4f;
        float middleDensity = 0.3f;
        int middleLayerCnt = 1;
        int middleSpeed = 60;
        float topHeight = 0.2f;
        float topWidth = 0.4f;
        float topDensity = 0.95f;
        int topCrossAngle = 90;
        int topLayerCnt = 2;
        int topSpeed = 60;
        int bottomTempAdjust = 5;
    } raft;
    struct Wall {
        bool enable = false;
        int count = 2;
        float distance = 2.5f;
        int speed = 60;
        float extrusionRatio = 1.09f;
        bool excludeInterior = false;
    } wall;
    struct Brim {
        bool enable = false;
        int extruderId = 0;
        float margin = 5.0f;
        float spaceToModel = 0.0f;
        int layerCnt = 1;
        int speed = 60;
        bool excludeInterior = false;
    } brim;
    struct PrimeTower {
        bool enable = false;
        bool combinedTower = true;
        float posX0 = 50.0f;
        float posY0 = 50.0f;
        float outerSize0 = 20.0f;
        float innerSize0 = 16.0f;
        float bottomSizeRatio = 1.0f;
        int bottomGradient = 5;
        float posX1 = -50.0f;
        float posY1 = -50.0f;
        float outerSize1 = 20.0f;
        float innerSize1 = 16.0f;
        int speed = 60;
    } primeTower;
    struct TransTower {
        bool enable = false;
        float posX = 50.0f;
        float posY = 50.0f;
        float sizeX = 30.0f;
        float sizeY = 30.0f;
        float minDensity = 0.05f;
        float maxDensity = 0.95f;
        float firstMinDensity = 0.25f;
        float colorVolume = 15.0f;
        int speed = 60;
    } transTower;
    struct CalPad {
        bool enable = false;
        float layerHeight = 0.2f;
        float margin = 5.0f;
        float density = 0.3f;
        int speed = 80;
    } calPad;
    struct PreExtrude {
        bool enable = true;
        float margin = 5.0f;
        float length0 = 120.0f;
        float length1 = 120.0f;
        float maxSquaredSize = 60.0f;
        float layerHeight = 0.2f;
        float pathWidth = 1.6f;
        int speed = 20;
    } preExtrude;
    struct Retract {
        float lengthT0 = 1.3f;
        int retractSpeedT0 = 30;
        int extrudeSpeedT0 = 30;
        float overExtrudeT0 = 0.0f;
        float lengthT1 = 1.3f;
        int retractSpeedT1 = 30;
        int extrudeSpeedT1 = 30;
        float overExtrudeT1 = 0.0f;
        float lengthE0 = 1.3f;
        int retractSpeedE0 = 30;
        int extrudeSpeedE0 = 30;
        float overExtrudeE0 = 0.0f;
        float lengthE1 = 1.3f;
        int retractSpeedE1 = 30;
        int extrudeSpeedE1 = 30;
        float overExtrudeE1 = 0.0f;
        float insideEnableDistRatio = 1.0f;
        float outsideEnableDistRatio = 0.0f;
        bool interiorEnable = true;
        bool changeExtruderEnable = true;
        bool useCmdG2 = false;
    } retract;
    struct LineSupport {
        float speedRatio = 1.0f;
        float deltaXY = 0.35f;
        float deltaZ = 0.2f;
        float deltaRaft = 0.15f;
        float areaUnionMaxDist = 4.0f;
        float pathDensity = 0.2f;
        int pathAngle = 45;
        float extrusionRatio = 0.6f;
        bool outlinePath = false;
        int pathShape = 0;
        int topSolidCnt = 0;
        bool separateInterface = false;
        int topIntfcCnt = 3;
        int bottomIntfcCnt = 3;
    } lineSupport;
    struct TreeSupport {
        int maxSpeed = 60;
        float speedRatio = 0.6f;
        float deltaXY = 0.2f;
        int shellCnt = 3;
        bool separateInterface = false;
        int topIntfcCnt = 3;
        int bottomIntfcCnt = 3;
    } treeSupport;
    struct FullSupport {
        bool enable = false;
        int extruderId = 0;
        float speedRatio = 1.0f;
        float overhangAngle = 45.0f;
        float deltaXY = 0.1f;
        float margin = 1.0f;
        float stackAngle = 30.0f;
        float maxStackArea = 150.0f;
        float density = 0.15f;
        int pathAngle = 45;
        int topSolidCnt = 3;
        bool separateInterface = false;
        int topIntfcCnt = 3;
        int bottomIntfcCnt = 3;
    } fullSupport;
    struct Vibrate {
        bool enable = false;
        int maxSpeed = 25;
        float maxTurnDist = 5.0f;
        float maxTurnDelta = 0.1f;
    } vibrate;
    struct Speed {
        int bottomLayerMax = 30;
        float firstLayerMax = 20.0f;
        int firstLayerMaxTravel = 70;
        int secondLayerMax = 200;
        bool accelerateStart = true;
        int accelerateThreshold = 30;
        float startSpeedRatio = 0.8f;
        int accelerateDist = 50;
        bool decelerateInfillEnd = false;
        float infillEndSpeedRatio = 1.1f;
        float infillEndLen = 50.0f;
        bool decelerateZExtruder = false;
        float zExtruderIntfcSpeedRatio = 0.5f;
    } speed;
    struct Fan {
        int state = 2;
        float turnOnHeight = 0.0f;
        int extraState = 0;
    } fan;
    struct Chamber {
        bool enable = false;
        int fanSpeed = 60;
        int temp = 40;
    } chamber;
    struct ComplexSetExtruder {
        bool enable = false;
        float extraExtrude = 0.0f;
        int extrudeExtrudeSpeed = 10;
    } complexSetExtruder;
    struct ResetPlatTemp {
        bool enable = false;
        float z = 0.0f;
        int temp = 50;
    } resetPlatTemp;
    struct Delay {
        bool enable = true;
        int decelerateMM2 = 50;
        float decelerateRate = 1.0f;
        float decelerateDiffRatio = 1000.0f;
        int delayMM2 = 25;
        int maxDelayMsec = 3000;
    } delay;
    struct Travel {
        bool avoidCrossOutline = true;
        bool minCrossOutlineSpan = false;
        bool traveInsideThinwall = false;
        int travelLift = 1;
        float liftHeight = 1.0f;
        float minLiftDist = 10.0f;
        bool spiralizeLift = false;
        bool useCmdG0 = false;
    } travel;
    struct Spiralize {
        bool vaseMode = false;
        bool spiralizeMode = false;
        int spiralizeStartLayer = 0;
        float extraRetractLen = 0.0f;
        float extraExtrudeLen = 0.0f;
        int extraRetractSpeed = 30;
        int extraExtrudeSpeed = 30;
    } spiralize;
    struct WasteExtrude {
        bool enable = false;
        float length = 10.0f;
        int speed = 50;
        float minDistZ = 10.0f;
        float minDistXy = 5.0f;
    } wasteExtrude;
    struct WasteWall {
        bool enable = false;
        float length = 10.0f;
        int speed = 100;
        float posX = 0.0f;
        float posY = -200.0f;
        float sizeX = 500.0f;
        float sizeY = 1.6f;
        int maxShellCnt = 1;
    } wasteWall;
    struct PreSetExtruder {
        bool enable = false;
        float preLength = 100.0f;
    } preSetExtruder;
    struct ExtrusionOfs {
        bool enable = false;
        float ofsLen = 100.0f;
        float maxOfsRatio = 1.5f;
        int stepCnt = 10;
    } extrusionOfs;
    struct DittoPrint {
        bool enable = false;
        bool mirror = true;
        float extruderGap = 34.0f;
    } dittoPrint;
    struct Voltage {
        bool enable = true;
        int voltageX = 100;
        int voltageY = 100;
        int voltageZ = 40;
        int voltageA = 100;
        int voltageB = 100;
    } voltage;
    struct Acceleration {
        bool enable = false;
        int accX = 2000;
        int accY = 2000;
        int accZ = 200;
        int accA = 4000;
        int accB = 4000;
    } acceleration;

    // Sets every field to its default.
    void resetSlicerSettings() { *this = SlicerSettings{}; }
};

enum class SlicerKeyType { Float, Int, Bool, Enum };

struct SlicerKeyInfo {
    const char* section;  // "" for the top block
    const char* key;
    SlicerKeyType type;
    double defaultValue;   // enumerations: the value; bools: 0 or 1
    bool clamped;
    double low;
    double high;
    SlicerEnum enumTable;  // meaningful for SlicerKeyType::Enum only
    void* (*field)(SlicerSettings&);
    // The field carries a value a person types (its range is one of PrintRange): outside its
    // range it is refused, never clamped.
    bool typed = false;
};

// Every key in configuration-file order (the top block, then the sections).
const std::vector<SlicerKeyInfo>& slicerSettingKeys();

// Clamps every ranged number the program sets itself into its range, then applies the
// cross-field rules (prime tower wall thickness, support step against the layer height,
// vase mode). A typed value is left as it is: see typedSettingOutsideRange.
void clampSlicerSettings(SlicerSettings& settings);

// The first typed value (SlicerKeyInfo::typed) outside its range, compared in single
// precision (withinRange), as "layerHeight = 0.6 lies outside 0.1 to 0.4"; "" when every
// one lies within. A value that is not a number lies outside every range.
std::string typedSettingOutsideRange(const SlicerSettings& settings);

// Fills the ten value/name tables; each only while it is empty, so repeated calls change
// nothing. Safe from any thread.
void initSlicerEnumNames();

// The name of an enumeration value; a value without a name throws std::out_of_range
// ("bimap<>: invalid key").
const std::string& slicerEnumName(SlicerEnum table, int value);
// The value of a name; throws std::out_of_range when the table has no such name.
int slicerEnumValue(SlicerEnum table, const std::string& name);

}  // namespace qv
