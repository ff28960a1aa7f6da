// Layer III frames: side information, scale factors, Huffman decoding,
// requantisation, stereo processing, alias reduction, the hybrid inverse
// transform with overlap-add, and the polyphase synthesis.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "internal/audsys_mpeg.h"

namespace {

// Huffman codes, one word each: length (5 bits), value (8 bits: x << 4 | y,
// or v w x y for the quadruple tables), code (19 bits).
const uint32_t kHuff1[4] = {
    0x08000001, 0x10800001, 0x18880000, 0x18080001,
};
// The order of entries inside a table is free, since HuffTree::build places each code by its own
// length and bits. What the tables must keep is that no code is the start of another: a shorter
// code's leaf would then sit where the longer one needs a node.
const uint32_t kHuff2[9] = {
    0x08000001, 0x18880001, 0x18080002, 0x18800003, 0x28900001, 0x29080002, 0x29000003, 0x31100000,
    0x30100001,
};
const uint32_t kHuff3[9] = {
    0x10880001, 0x10080002, 0x10000003, 0x18800001, 0x28900001, 0x29080002, 0x29000003, 0x31100000,
    0x30100001,
};
const uint32_t kHuff5[16] = {
    0x08000001, 0x18880001, 0x18080002, 0x18800003, 0x31880001, 0x30900004, 0x31080005, 0x30100006,
    0x31000007, 0x39900001, 0x38980004, 0x38180005, 0x39800006, 0x39100007, 0x41980000, 0x41180001,
};
const uint32_t kHuff6[16] = {
    0x10880002, 0x18080003, 0x18800006, 0x18000007, 0x20900003, 0x21080004, 0x21000005, 0x28980002,
    0x29880003, 0x29100004, 0x28100005, 0x31180001, 0x31900002, 0x31800003, 0x39980000, 0x38180001,
};
const uint32_t kHuff7[36] = {
    0x08000001, 0x18080002, 0x18800003, 0x20880003, 0x29080004, 0x30900007, 0x3010000a, 0x3100000b,
    0x38a00005, 0x3a080006, 0x3a000007, 0x3898000a, 0x3988000b, 0x3980000c, 0x3910000d, 0x40a80003,
    0x42880004, 0x42800006, 0x41200008, 0x42100009, 0x40200010, 0x41180011, 0x41900012, 0x40180013,
    0x49a80002, 0x4a200003, 0x49280004, 0x4a900005, 0x4828000a, 0x49a0000b, 0x4a18000e, 0x4998000f,
    0x52a80000, 0x52280001, 0x52a00002, 0x52980003,
};
const uint32_t kHuff8[36] = {
    0x10880001, 0x10000003, 0x18080004, 0x18800005, 0x20900002, 0x21080003, 0x31100005, 0x30100006,
    0x31000007, 0x3a080005, 0x40a80003, 0x42880004, 0x41200007, 0x42100008, 0x40a00009, 0x4020000c,
    0x4200000d, 0x4118000e, 0x4190000f, 0x40980010, 0x41880011, 0x40180012, 0x41800013, 0x4a980001,
    0x49280003, 0x4a900004, 0x48280005, 0x49a0000a, 0x4a18000b, 0x4a80000c, 0x4998000d, 0x52280001,
    0x51a80004, 0x52200005, 0x5aa80000, 0x5aa00001,
};
const uint32_t kHuff9[36] = {
    0x18880004, 0x18080005, 0x18800006, 0x18000007, 0x20900005, 0x21080006, 0x21000007, 0x28980005,
    0x29880006, 0x29100008, 0x28100009, 0x30a00006, 0x32080007, 0x31180008, 0x31900009, 0x3018000e,
    0x3180000f, 0x3a880004, 0x39a00005, 0x3a180006, 0x39200008, 0x3a100009, 0x3998000a, 0x3a00000b,
    0x41a80001, 0x42980002, 0x42200004, 0x41280005, 0x42900006, 0x40a80007, 0x4280000e, 0x4020000f,
    0x4aa80000, 0x4a280001, 0x4aa00006, 0x48280007,
};
const uint32_t kHuff10[64] = {
    0x08000001, 0x18080002, 0x18800003, 0x20880003, 0x30900008, 0x31080009, 0x3010000a, 0x3100000b,
    0x3898000c, 0x3988000d, 0x3980000e, 0x3910000f, 0x40b80007, 0x43880008, 0x40b0000c, 0x4308000d,
    0x4300000e, 0x40a00012, 0x42080013, 0x42000014, 0x41180015, 0x41900016, 0x40180017, 0x49380006,
    0x4b900007, 0x4b800009, 0x4b10000a, 0x4830000c, 0x49b00012, 0x49300013, 0x48a80015, 0x4a880016,
    0x4828001e, 0x4a80001f, 0x49200020, 0x4a100021, 0x49980022, 0x48200023, 0x52380003, 0x53a00004,
    0x52b00005, 0x53280006, 0x51b80007, 0x53980008, 0x52300009, 0x5318000b, 0x53200010, 0x50380011,
    0x52280016, 0x51a80017, 0x5298001a, 0x5220001b, 0x51280028, 0x52900029, 0x51a0002e, 0x5218002f,
    0x5bb80000, 0x5b380001, 0x5bb00002, 0x5ab80003, 0x5ba80004, 0x5b300005, 0x5aa80014, 0x5aa00015,
};
const uint32_t kHuff11[64] = {
    0x10000003, 0x18880003, 0x18080004, 0x18800005, 0x20900004, 0x29080007, 0x2810000a, 0x2900000b,
    0x3098000a, 0x3188000b, 0x3110000d, 0x3b880004, 0x3b100009, 0x38b0000b, 0x3b08000c, 0x39180012,
    0x39900013, 0x38180018, 0x39800019, 0x41380005, 0x43900006, 0x40b8000a, 0x4380000b, 0x41b0000c,
    0x4318000d, 0x4300000e, 0x40a80011, 0x41300014, 0x40300015, 0x4288001a, 0x41a0001b, 0x4280001c,
    0x4120001e, 0x4210001f, 0x40a00020, 0x42080021, 0x40200022, 0x42000023, 0x49b80005, 0x4b980006,
    0x4a300007, 0x4b20000e, 0x4838000f, 0x4a20001e, 0x4928001f, 0x4a900020, 0x48280021, 0x4a18003a,
    0x4998003b, 0x53b80000, 0x53380001, 0x53b00002, 0x53a80003, 0x53300004, 0x52380005, 0x53a00006,
    0x52b00008, 0x53280009, 0x52280010, 0x52a00011, 0x51a80012, 0x52980013, 0x5ab8000e, 0x5aa8000f,
};
const uint32_t kHuff12[64] = {
    0x18880005, 0x18080006, 0x18800007, 0x20900006, 0x21080007, 0x20000009, 0x28980009, 0x2988000a,
    0x2910000b, 0x28100010, 0x29000011, 0x3198000c, 0x3208000d, 0x3118000e, 0x3190000f, 0x31800011,
    0x3930000a, 0x3b10000b, 0x3b08000c, 0x38a80010, 0x3a880011, 0x39a00012, 0x3a180013, 0x39200015,
    0x3a100016, 0x38a00017, 0x3a000020, 0x38180021, 0x42b00004, 0x41b80005, 0x41380007, 0x43900008,
    0x42300009, 0x4320000a, 0x40b8000b, 0x4388000c, 0x41b0000e, 0x4318000f, 0x42280010, 0x42a00011,
    0x42200012, 0x40b0001a, 0x4300001b, 0x41a8001c, 0x4298001d, 0x4128001e, 0x4290001f, 0x42800028,
    0x40200029, 0x4bb00001, 0x4ab80002, 0x4ba80003, 0x4b300004, 0x4a380005, 0x4ba00006, 0x4b280007,
    0x4b98000c, 0x4aa8000d, 0x4838001a, 0x4b80001b, 0x48300026, 0x48280027, 0x53b80000, 0x53380001,
};
const uint32_t kHuff13[256] = {
    0x08000001, 0x18800003, 0x20880004, 0x20080005, 0x3090000c, 0x3108000d, 0x3010000e, 0x3100000f,
    0x3a080010, 0x38980013, 0x39880014, 0x38180015, 0x39800016, 0x39100017, 0x44080014, 0x40a8001a,
    0x4288001b, 0x40a0001f, 0x40200022, 0x42000023, 0x41180024, 0x41900025, 0x48c80018, 0x4c880019,
    0x4940001d, 0x4c10001e, 0x48c0001f, 0x48b80021, 0x4b880022, 0x4840002a, 0x4c00002b, 0x48b0002c,
    0x4b08002d, 0x4830002e, 0x4b00002f, 0x49280031, 0x4a900032, 0x48280033, 0x49a00038, 0x4a180039,
    0x4a80003a, 0x4920003b, 0x4a10003c, 0x4998003d, 0x55900017, 0x50d80018, 0x55880019, 0x5150001e,
    0x5510001f, 0x50d00020, 0x55080021, 0x55000023, 0x54980025, 0x51480028, 0x54900029, 0x51c0002b,
    0x5418002c, 0x50480034, 0x54800035, 0x52400036, 0x54200037, 0x53900038, 0x51b80040, 0x51380041,
    0x52a80046, 0x50380047, 0x53800048, 0x51b00049, 0x5318004a, 0x5228004b, 0x52a0004c, 0x5130004d,
    0x5310004e, 0x51a8004f, 0x52980060, 0x52200061, 0x5e880015, 0x59e0001a, 0x5960001b, 0x5e10001c,
    0x5ad8001d, 0x58e0001f, 0x5e080020, 0x5e000022, 0x59d80025, 0x5d980026, 0x59580028, 0x5d20002a,
    0x5ca0002c, 0x58580034, 0x5d800035, 0x5cb00036, 0x5a500037, 0x59d00038, 0x5d180039, 0x5ac8003a,
    0x5ca8003b, 0x58500044, 0x5b400045, 0x5c300048, 0x5a480049, 0x59c8004c, 0x5ac0004d, 0x5c28004e,
    0x5b38004f, 0x5ab80054, 0x5ba80055, 0x5b30005a, 0x5a38005b, 0x5ba0005c, 0x5ab0005d, 0x5b28005e,
    0x5b98005f, 0x5a300072, 0x5b200073, 0x60f8000e, 0x6788000f, 0x67800010, 0x67100014, 0x60f00016,
    0x67080017, 0x6630001e, 0x61e8001f, 0x61680021, 0x66900022, 0x60e80023, 0x65b80024, 0x66180027,
    0x62580029, 0x6068002c, 0x6680002d, 0x6450002e, 0x6540002f, 0x62600030, 0x66200031, 0x63580032,
    0x65b00033, 0x65a8003c, 0x6448003d, 0x64c00042, 0x60600043, 0x65a00046, 0x63500047, 0x65300048,
    0x63c80049, 0x6440004e, 0x62d0004f, 0x65280052, 0x63480053, 0x63c00056, 0x64380057, 0x63b8005a,
    0x63b0005b, 0x69f8000e, 0x69780010, 0x6f900011, 0x68780013, 0x6d580015, 0x6a700017, 0x69f00019,
    0x6dc8001a, 0x6dd00022, 0x6f280023, 0x6f200024, 0x6c600025, 0x6b680026, 0x6f180027, 0x6970002a,
    0x6870002b, 0x6f000030, 0x6ae80031, 0x6ea80032, 0x6be00033, 0x6e380034, 0x6a680035, 0x6c580036,
    0x6dc00037, 0x6ea00038, 0x6cd00039, 0x6d48003a, 0x6b60003b, 0x6e980040, 0x6bd80041, 0x6ae0004a,
    0x6e28004b, 0x6cc8004c, 0x6bd0004d, 0x6d380050, 0x6cb80051, 0x77b8000b, 0x76d0000c, 0x7378000f,
    0x77400010, 0x72f80011, 0x74e80012, 0x76c80013, 0x77a80014, 0x77380015, 0x75600016, 0x75d80017,
    0x72780018, 0x77a00019, 0x7798001b, 0x7468001e, 0x76c0001f, 0x73700024, 0x74e00025, 0x76480028,
    0x72f00029, 0x73e8002c, 0x76b8002d, 0x76400030, 0x76b00031, 0x74d80036, 0x75500037, 0x7f600006,
    0x7ee80007, 0x7df00009, 0x7f58000a, 0x7cf8000b, 0x7fc8000c, 0x7f50000d, 0x7de8000e, 0x7ed8000f,
    0x7c780010, 0x7fc00011, 0x7e600012, 0x7c700014, 0x7d68001a, 0x7de0001b, 0x7e58001c, 0x7fb0001d,
    0x7e500034, 0x7f300035, 0x87f80001, 0x87780002, 0x86f80003, 0x87700004, 0x86780005, 0x86f00006,
    0x85f80007, 0x87d80008, 0x86700009, 0x86e0000a, 0x87d00010, 0x86680011, 0x85700026, 0x84f00027,
    0x83f8002a, 0x83f0002b, 0x8f680001, 0x8d780016, 0x8f480017, 0x97e80001, 0x9ff00000, 0x9fe00001,
};
const uint32_t kHuff15[256] = {
    0x18880005, 0x18000007, 0x2008000c, 0x2080000d, 0x2910000f, 0x28900010, 0x29080011, 0x28100012,
    0x29000013, 0x32080016, 0x31180018, 0x31900019, 0x3098001b, 0x3188001c, 0x3180001d, 0x3b080020,
    0x39280022, 0x3a900023, 0x38a80024, 0x3a880025, 0x39a00027, 0x3a180028, 0x39200029, 0x3a10002a,
    0x3998002b, 0x38a0002e, 0x3820002f, 0x3a000034, 0x38180035, 0x44880022, 0x41400028, 0x44100029,
    0x40c0002a, 0x4408002b, 0x41380030, 0x43900031, 0x43200032, 0x40b80033, 0x42a80034, 0x43880035,
    0x41b00037, 0x43180038, 0x42280039, 0x42a0003a, 0x4130003b, 0x4310003c, 0x40b0003d, 0x41a8003f,
    0x42980042, 0x42200043, 0x4028004c, 0x4280004d, 0x4e10001e, 0x4d980025, 0x4d900028, 0x4d88002a,
    0x4d18002f, 0x4ac80030, 0x4ca80031, 0x49500032, 0x4d100033, 0x48d00034, 0x4d080035, 0x4b400037,
    0x4c300038, 0x4a480039, 0x4ca0003a, 0x49c8003b, 0x4c98003c, 0x4ac0003e, 0x4c28003f, 0x49480040,
    0x4b380041, 0x4bb00042, 0x4c900043, 0x48c80046, 0x4c800047, 0x4a400048, 0x4c200049, 0x4ab8004a,
    0x4ba8004b, 0x49c0004c, 0x4c18004d, 0x4b30004e, 0x4a38004f, 0x4ba00058, 0x48400059, 0x4c00005a,
    0x4ab0005b, 0x4b28005c, 0x49b8005d, 0x4b98005e, 0x4a30005f, 0x4838006c, 0x4b80006d, 0x4830007c,
    0x4b00007d, 0x56a00022, 0x56980026, 0x56900027, 0x50e80029, 0x53d8002a, 0x55b8002b, 0x5688002c,
    0x5628002e, 0x5450002f, 0x55400030, 0x52600031, 0x56200032, 0x53580033, 0x55b00034, 0x51e00036,
    0x56180037, 0x53d00038, 0x55380039, 0x5530003a, 0x5160003e, 0x52d8003f, 0x55a80040, 0x50e00041,
    0x54480042, 0x54c00043, 0x56080044, 0x52580045, 0x55a00046, 0x53500047, 0x51d80048, 0x53c80049,
    0x54b8004c, 0x5440004d, 0x5158004e, 0x52d0004f, 0x55280052, 0x50d80053, 0x55800056, 0x53480057,
    0x54b00058, 0x52500059, 0x5520005a, 0x53c0005b, 0x5438005c, 0x51d0005d, 0x5050006c, 0x5500006d,
    0x53b8007a, 0x5048007b, 0x5e580010, 0x5fb00011, 0x5fa80014, 0x5bf00015, 0x5f380016, 0x5d600017,
    0x5e500018, 0x5dd80019, 0x5a78001b, 0x5fa0001c, 0x59f8001d, 0x5f98001e, 0x5ec0001f, 0x5f300020,
    0x59780021, 0x5f900022, 0x58f80024, 0x5f880025, 0x5ce00026, 0x5e480027, 0x5af00028, 0x5d580029,
    0x5dd0002a, 0x5f28002b, 0x5be8002c, 0x5eb8002d, 0x5a70002e, 0x5f20002f, 0x5c600030, 0x5e400031,
    0x59f00032, 0x5b680033, 0x5eb00034, 0x5f180035, 0x5cd80036, 0x5dc80037, 0x59700038, 0x5d500039,
    0x5f10003a, 0x58f0003b, 0x5f08003c, 0x5ae8003e, 0x5ea8003f, 0x5be00040, 0x5e380041, 0x5a680042,
    0x5c580043, 0x5dc00046, 0x5cd00047, 0x5d480048, 0x5b600049, 0x5e30004a, 0x59e8004b, 0x59680050,
    0x58680051, 0x5ae0005a, 0x5e80005b, 0x5cc8006a, 0x5860006b, 0x5e000076, 0x58580077, 0x67700002,
    0x67d80006, 0x66e80008, 0x65780009, 0x67d0000a, 0x65f0000b, 0x6758000c, 0x6668000d, 0x66e0000e,
    0x64f8000f, 0x67c80010, 0x67500011, 0x65e80012, 0x66d80013, 0x64780014, 0x67c00015, 0x66600016,
    0x64f00017, 0x67480018, 0x63f80019, 0x67b8001a, 0x6568001b, 0x66d0001c, 0x65e0001d, 0x6378001e,
    0x64700024, 0x67400025, 0x62f80026, 0x64e80027, 0x66c80034, 0x64680035, 0x63700046, 0x67800047,
    0x6070007a, 0x6700007b, 0x6ff80000, 0x6f780001, 0x6ff00002, 0x6ef80003, 0x6fe80006, 0x6e780007,
    0x6fe00008, 0x6ef00009, 0x6f68000a, 0x6df8000b, 0x6e70000e, 0x6f60000f, 0x6d70003e, 0x6878003f,
};
const uint32_t kHuff16[256] = {
    0x08000001, 0x18800003, 0x20880004, 0x20080005, 0x3090000c, 0x3108000d, 0x3010000e, 0x3100000f,
    0x38980014, 0x39880015, 0x39100017, 0x47f80003, 0x47900007, 0x40f80009, 0x4788000a, 0x4288001e,
    0x40a00023, 0x42080024, 0x41180026, 0x41900027, 0x4018002c, 0x4180002d, 0x4a780009, 0x4fa0000a,
    0x4f98000b, 0x4f80000c, 0x49780010, 0x48780011, 0x48b8002f, 0x4b880030, 0x4b100034, 0x48b00035,
    0x4b080036, 0x4a980038, 0x4928003a, 0x4a90003b, 0x48a8003e, 0x4828003f, 0x49a00040, 0x4a180041,
    0x4a800042, 0x49200043, 0x4a100044, 0x49980045, 0x4820004a, 0x4a00004b, 0x55780004, 0x54780007,
    0x53f80008, 0x57b80009, 0x5378000a, 0x57b0000b, 0x52f80010, 0x57a80011, 0x51f8001a, 0x55100043,
    0x50d00044, 0x51480048, 0x54900049, 0x50c8004b, 0x5488004c, 0x54100051, 0x50c00053, 0x54080054,
    0x54000055, 0x51b80057, 0x53980058, 0x5138005a, 0x5390005b, 0x5038005d, 0x53800062, 0x51b00063,
    0x53180064, 0x52280065, 0x52a00066, 0x51300067, 0x5030006e, 0x5300006f, 0x51a80072, 0x52200073,
    0x5f780000, 0x5ff00001, 0x5ef80002, 0x5fe80003, 0x5e780004, 0x5fe00005, 0x5df80006, 0x5fd80007,
    0x5fd0000a, 0x5cf8000b, 0x5fc8000c, 0x5fc0000d, 0x5f100066, 0x58e8006b, 0x5960006e, 0x5d980073,
    0x59580075, 0x5d900076, 0x58d80077, 0x5d880078, 0x5d18007d, 0x5950007f, 0x5d080081, 0x5ca00083,
    0x5b380085, 0x5850008a, 0x5d00008b, 0x59c8008c, 0x5c98008d, 0x5ac0008e, 0x5c28008f, 0x5bb00094,
    0x58480095, 0x5c80009a, 0x5a40009b, 0x5c20009c, 0x5ba8009d, 0x59c0009e, 0x5c18009f, 0x5b3000a0,
    0x594000a1, 0x5a3800a4, 0x5ba000a5, 0x584000ac, 0x5ab000ad, 0x5b2800b2, 0x5a3000b3, 0x5b2000b8,
    0x5aa800b9, 0x671800bb, 0x606800c3, 0x61e000c7, 0x60e000c9, 0x660000ca, 0x617000ce, 0x60f000cf,
    0x669800d0, 0x616800d1, 0x669000d2, 0x668800d3, 0x61d800d4, 0x662000d8, 0x635800d9, 0x661800da,
    0x653800db, 0x661000de, 0x65a800df, 0x660800e0, 0x606000e1, 0x625800e2, 0x65a000e3, 0x635000e4,
    0x653000e5, 0x62d000e8, 0x652800e9, 0x605800f2, 0x658000f3, 0x634800f4, 0x64b000f5, 0x625000f6,
    0x652000f7, 0x63c000f8, 0x643800f9, 0x61d000fc, 0x62c800fd, 0x64a80100, 0x63400101, 0x64300104,
    0x63b80105, 0x62480108, 0x62b80109, 0x6de800df, 0x6cf00160, 0x6f300166, 0x6ce00167, 0x6a70016a,
    0x6e40016c, 0x69f0016d, 0x6b68016e, 0x6f080171, 0x6ea00172, 0x6bd80174, 0x68700178, 0x6f000179,
    0x6ae8017a, 0x6ea8017b, 0x6be0017c, 0x6e38017d, 0x6a68017e, 0x6c58017f, 0x6cd00180, 0x6b600181,
    0x6e300182, 0x69e80183, 0x6ae00184, 0x6e280185, 0x6c500188, 0x6d400189, 0x6cc8018a, 0x6a60018b,
    0x6db0018c, 0x6bd0018d, 0x6ad80190, 0x6c480191, 0x6cc00196, 0x6bc80197, 0x6cb801aa, 0x6c4001ab,
    0x777001b2, 0x75f001b4, 0x766801b5, 0x757001b7, 0x766001b8, 0x765001bb, 0x72f001bd, 0x75e002c2,
    0x765802c3, 0x747002c4, 0x774002c5, 0x74e802c6, 0x773802c7, 0x75d802c8, 0x746802c9, 0x76c002ca,
    0x737002cb, 0x755802d0, 0x75d002d1, 0x772802d2, 0x76b802d3, 0x772002d6, 0x746002d7, 0x76b002de,
    0x74d802df, 0x75c802e0, 0x755002e1, 0x75c002e6, 0x754802e7, 0x75b802ea, 0x768002eb, 0x7ef00361,
    0x7f480362, 0x7f680366, 0x7f580367, 0x7ee0036c, 0x7ed8036d, 0x7d680372, 0x7ed00373, 0x7bf00374,
    0x7d600375, 0x7e480378, 0x7be80379, 0x867006c0, 0x875006c6, 0x86c806c7, 0x8f600d82, 0x8ee80d83,
};
const uint32_t kHuff24[256] = {
    0x27f80003, 0x2088000c, 0x2008000d, 0x2080000e, 0x2000000f, 0x28900015, 0x29080016, 0x30980026,
    0x31880027, 0x31100029, 0x3010002e, 0x3100002f, 0x3fd00004, 0x3fc80006, 0x3fc00007, 0x3fb80009,
    0x3b78000a, 0x3fb0000b, 0x3af8000c, 0x3fa8000d, 0x3a78000e, 0x3fa0000f, 0x39f80010, 0x3f980011,
    0x39780012, 0x3f900013, 0x3f880014, 0x3a880042, 0x39200044, 0x3a100045, 0x39980046, 0x38a00047,
    0x3a080048, 0x3918004a, 0x3990004b, 0x38180050, 0x39800051, 0x47780000, 0x47f00001, 0x46f80002,
    0x47e80003, 0x46780004, 0x47e00005, 0x45f80006, 0x47d80007, 0x4578000a, 0x44f8000b, 0x44780010,
    0x43f80011, 0x40f8002a, 0x4780002b, 0x4398006d, 0x4390006f, 0x42300070, 0x43200071, 0x42a80072,
    0x43880073, 0x41b00074, 0x43180075, 0x42280076, 0x42a00077, 0x41300078, 0x43100079, 0x40b0007a,
    0x4308007b, 0x41a8007d, 0x4298007e, 0x4220007f, 0x41280080, 0x42900081, 0x40a80082, 0x41a00086,
    0x42180087, 0x40200092, 0x42000093, 0x48780058, 0x4da000a4, 0x4d9800a8, 0x4c4000a9, 0x4d9000ab,
    0x4cb000ae, 0x4d2000af, 0x4c3800b1, 0x49d000b2, 0x4d1800b3, 0x4ac800b4, 0x4ca800b5, 0x495000b6,
    0x4d1000b7, 0x4d0800b8, 0x4b4000b9, 0x4c3000ba, 0x4bb800bb, 0x4a4800bc, 0x4ca000bd, 0x49c800be,
    0x4c9800bf, 0x4ac000c0, 0x4c2800c1, 0x494800c2, 0x4b3800c3, 0x4bb000c4, 0x4c9000c5, 0x48c800c6,
    0x4c8800c7, 0x4a4000c8, 0x4c2000c9, 0x4ab800ca, 0x4ba800cb, 0x49c000cc, 0x4c1800cd, 0x4b3000ce,
    0x494000cf, 0x4c1000d0, 0x48c000d1, 0x4a3800d2, 0x4ba000d3, 0x4c0800d4, 0x4ab000d6, 0x4b2800d7,
    0x48b800d8, 0x49b800dc, 0x493800dd, 0x483000f8, 0x4b0000f9, 0x48280106, 0x4a800107, 0x57300103,
    0x56480105, 0x52f00106, 0x55d00107, 0x57280108, 0x56b8010a, 0x5720010b, 0x5460010c, 0x5640010d,
    0x51f0010f, 0x53680110, 0x56b00111, 0x57180112, 0x54d80113, 0x55c80114, 0x55500115, 0x57100116,
    0x50f00117, 0x57080118, 0x52e80119, 0x56a8011a, 0x53e0011b, 0x5638011c, 0x5268011d, 0x5458011e,
    0x55c0011f, 0x56a00120, 0x54d00121, 0x55480122, 0x53600123, 0x56300124, 0x51e80125, 0x56980126,
    0x51680127, 0x56900128, 0x50e80129, 0x53d8012a, 0x55b8012b, 0x5688012c, 0x52e0012d, 0x5628012e,
    0x5450012f, 0x55400130, 0x54c80131, 0x52600132, 0x56200133, 0x53580134, 0x55b00135, 0x51e00137,
    0x56180138, 0x53d00139, 0x5538013a, 0x5160013b, 0x5610013c, 0x52d8013d, 0x55a8013e, 0x50e0013f,
    0x54480140, 0x54c00141, 0x56080142, 0x52580143, 0x51d80145, 0x50d00147, 0x5350014a, 0x5530014b,
    0x53c8014c, 0x54b8014d, 0x5480014f, 0x51580154, 0x52d00155, 0x55280158, 0x50d80159, 0x5588015a,
    0x5348015b, 0x52500160, 0x53c00161, 0x504001aa, 0x540001ab, 0x503801b2, 0x538001b3, 0x5f700164,
    0x5ef00165, 0x5f680166, 0x5e700167, 0x5f600168, 0x5ee80169, 0x5df0016a, 0x5f58016b, 0x5e68016c,
    0x5ee0016d, 0x5d70016e, 0x5f50016f, 0x5de80170, 0x5ed80171, 0x5e600172, 0x5cf00173, 0x5f480174,
    0x5d680175, 0x5ed00176, 0x5de00177, 0x5e580178, 0x5c700179, 0x5f40017a, 0x5ce8017b, 0x5ec8017c,
    0x5bf0017d, 0x5f38017e, 0x5d60017f, 0x5e500200, 0x5dd80201, 0x5c680202, 0x5ec00203, 0x58680205,
    0x5b700208, 0x5ce00209, 0x5d580212, 0x5be80213, 0x5a70021c, 0x5970021d, 0x5e80026c, 0x5860026d,
    0x5e000288, 0x58580289, 0x5d80028c, 0x5850028d, 0x5d00029c, 0x5848029d, 0x60700408, 0x67000409,
};
const uint32_t kHuffQ0[16] = {
    0x08000001, 0x20100004, 0x20080005, 0x20200006, 0x20400007, 0x28480003, 0x28300004, 0x28180005,
    0x28500006, 0x28600007, 0x30580000, 0x30780001, 0x30680002, 0x30700003, 0x30380004, 0x30280005,
};
// Each code here is four bits long and is the complement of its value: 1111 is sent as 0000 and
// 0000 as 1111.
const uint32_t kHuffQ1[16] = {
    0x20780000, 0x20700001, 0x20680002, 0x20600003, 0x20580004, 0x20500005, 0x20480006, 0x20400007,
    0x20380008, 0x20300009, 0x2028000a, 0x2020000b, 0x2018000c, 0x2010000d, 0x2008000e, 0x2000000f,
};

// Scale-factor band edges by sampling-frequency index: 22 long bands, 13
// short bands (per window).
const int16_t kLongBands[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576}};
const int16_t kShortBands[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}};

// Added to the long scale factors before they are shifted into gain steps, so its effect doubles
// along with theirs when sfScale is set. Band 21 gets nothing.
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Bit lengths of MPEG-1 scale factors by the 4-bit sfCompress: the first row serves the lower
// bands, the second the upper ones. A value of 14 gives 4 bits for the lower bands and 2 for the
// upper.
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Low-sampling-frequency scale-factor counts: [table][long, short, mixed][part].
const uint8_t kLsfCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};

// A decoding tree per Huffman table: node pairs, a negative entry is a leaf
// holding -(value + 1).
struct HuffTree {
  // For node n, slot 2n is the branch for bit 0 and slot 2n + 1 the branch for bit 1. A positive
  // entry is a child node and 0 marks a branch no code takes; 0 is free for that because the root,
  // node 0, is nobody's child.
  std::vector<int16_t> nodes;  // 2 per node
  // The walk over the first kLutBits bits from the root, by their value:
  // where it ends (a leaf, 0 for a code no table has, or the node to go on
  // from) and how many bits it took.
  static constexpr int kLutBits = 8;
  // The sign of `next` tells the three endings apart: negative for a leaf, zero for a dead branch,
  // positive for a node where the walk goes on after all kLutBits bits.
  struct Step {
    int16_t next = 0;
    uint8_t bits = 0;
  };
  Step lut[1 << kLutBits];
  // Walks the tree once for each of the 256 possible leading bytes, so `nodes` must be complete
  // first. A short code fills every entry that begins with it: the one-bit code 1 with value 0
  // puts next = -1, bits = 1 into entries 128 to 255.
  void buildLut() {
    for (int prefix = 0; prefix < (1 << kLutBits); ++prefix) {
      int node = 0, used = 0;
      int16_t next = 0;
      do {
        next = nodes[size_t(2 * node + ((prefix >> (kLutBits - 1 - used)) & 1))];
        ++used;
        node = next;
      } while (next > 0 && used < kLutBits);
      lut[prefix] = Step{next, uint8_t(used)};
    }
  }
  // The same codes by lookups alone: a table of kFastBits bits from the
  // root, whose entries are a leaf (value << 8 | its length in this table's
  // bits), 0 for a code no table has, or, for the longer codes, a table
  // further on (1 << 31 | its start << 8 | its bits) indexed by the bits
  // after these.
  static constexpr int kFastBits = 10;
  // The top bit separates a link from a leaf. A link keeps its table's start in bits 8 to 30 and
  // its width in the low five bits; a leaf keeps its value from bit 8 and its length in the same
  // low five bits.
  static constexpr uint32_t kFurther = 1u << 31;
  std::vector<uint32_t> fast;
  // The most bits that can still be read below `node`, counting a leaf or a dead branch as one
  // bit. It sizes the follow-on tables, so that one holding short tails stays small.
  int depth(int node) const {
    int deepest = 0;
    for (int b = 0; b < 2; ++b) {
      const int16_t next = nodes[size_t(2 * node + b)];
      deepest = std::max(deepest, 1 + (next > 0 ? depth(next) : 0));
    }
    return deepest;
  }
  // Fills the table of 2^bits entries starting at `at` with the codes below `node`, and calls
  // itself for codes that need more bits. The bits already used to reach `node` are not counted in
  // the leaves, so a reader has to add up the widths of the tables it passed through.
  void fill(size_t at, int bits, int node) {
    for (int prefix = 0; prefix < (1 << bits); ++prefix) {
      int n = node, used = 0;
      int16_t next = 0;
      do {
        next = nodes[size_t(2 * n + ((prefix >> (bits - 1 - used)) & 1))];
        ++used;
        n = next;
      } while (next > 0 && used < bits);
      if (next < 0) {
        // `used` is at least 1, so a leaf has non-zero low five bits even for value 0. Readers
        // rely on this to tell a leaf from an entry left at 0 for a code that does not exist.
        fast[at + size_t(prefix)] = uint32_t(-next - 1) << 8 | uint32_t(used);
      } else if (next > 0) {
        // Follow-on tables are capped at 6 bits, so longer tails chain through another one. A
        // 19-bit code takes 10 bits in the root table, 6 in the second and 3 in the third.
        const int subBits = std::min(depth(next), 6);
        const size_t sub = fast.size();
        // Growing the vector can move its storage, which is why tables are passed around as
        // offsets and not as pointers. The new entries start at 0, meaning no code.
        fast.resize(sub + (size_t(1) << subBits), 0);
        fast[at + size_t(prefix)] = kFurther | uint32_t(sub) << 8 | uint32_t(subBits);
        fill(sub, subBits, next);
      }
    }
  }
  // Lays down the 1,024 root entries first; fill then appends the follow-on tables behind them. It
  // reads `nodes`, so it has to run after build.
  void buildFast() {
    fast.assign(size_t(1) << kFastBits, 0);
    fill(0, kFastBits, 0);
  }
  // Adds the codes one at a time to a tree that starts as a root with two empty branches, creating
  // nodes as a code's bits ask for them.
  void build(const uint32_t* codes, int count) {
    nodes.assign(2, 0);
    for (int i = 0; i < count; ++i) {
      // The word 0x18880001 splits into length 3, value 0x11 and code 1, so the bits 001 stand for
      // the pair x = 1, y = 1.
      const int len = int(codes[i] >> 27), value = int((codes[i] >> 19) & 0xFF);
      const uint32_t code = codes[i] & 0x7FFFF;
      int node = 0;
      for (int b = len - 1; b >= 0; --b) {
        const size_t slot = size_t(2 * node + int((code >> b) & 1));
        if (b == 0) {
          // The last bit's branch becomes the leaf. Storing -(value + 1) keeps value 0 distinct
          // from an empty branch: it is held as -1.
          nodes[slot] = int16_t(-(value + 1));
        } else {
          if (nodes[slot] == 0) {
            // The child's index is taken before its two slots are appended, so it names the pair
            // about to be added. Slots are reached by index throughout because push_back can move
            // the storage.
            nodes[slot] = int16_t(nodes.size() / 2);
            nodes.push_back(0);
            nodes.push_back(0);
          }
          node = nodes[slot];
        }
      }
    }
  }
};

// Finds, for each of the N columns of `full` (K rows), the base column it
// equals up to its sign; `sign(i, s)` receives the sign of column i.
template <int K, int N, int P, typename Sign>
void foldColumns(const float (&full)[K][N], float (&base)[K][P], uint8_t (&from)[N], Sign sign) {
  // The search is greedy: a column that matches no earlier base, with either sign, becomes the
  // next base. P must be at least the number of distinct columns, as a base beyond P would be
  // named in `from` but not copied into `base`.
  int bases = 0;
  int column[K] = {};
  for (int i = 0; i < N; ++i) {
    int found = -1;
    float s = 1.0f;
    for (int b = 0; b < bases && found < 0; ++b)
      for (const float candidate : {1.0f, -1.0f}) {
        bool same = true;
        // The columns were rounded to float after separate cosine evaluations, so equal ones can
        // differ in the last bits; the tolerance absorbs that.
        for (int k = 0; k < K && same; ++k) same = std::fabs(full[k][i] - candidate * full[k][column[b]]) < 1e-6f;
        if (same) {
          found = b;
          s = candidate;
          break;
        }
      }
    if (found < 0) {
      found = bases;
      column[bases++] = i;
    }
    from[i] = uint8_t(found);
    sign(i, s);
  }
  // Columns of `base` beyond the bases found are set to zero. For the long transform this is the
  // padding that the vector code multiplies and adds along with the real columns.
  for (int k = 0; k < K; ++k)
    for (int b = 0; b < P; ++b) base[k][b] = b < bases ? full[k][column[b]] : 0.0f;
}

// Everything the layer III steps look up, computed once by the constructor and read through g_l3
// as constant data afterwards. The order inside the constructor counts: trees are built before
// they are copied, lookups are made from finished trees, and the windows exist before the column
// signs are folded into them.
struct Layer3Tables {
  // Entries 0, 4 and 14 stay empty, as no codes are given for them; readHuffman must handle those
  // numbers itself before it touches a tree.
  HuffTree trees[34];  // 0-31 pairs (by table), 32-33 quadruples
  int8_t linbits[32];
  // |v|^(4/3) with the sign of v, from -8206 to 8206 (a requantised value
  // is this times its gain; (-a) x b is -(a x b) to the bit).
  float pow43Signed[2 * 8206 + 1];
  // Index 256 is a gain of 1, and each step is a quarter power of two. The table runs from 2^-64
  // at index 0 to 2^31.75 at index 383.
  float gain[256 + 128];  // 2^((i - 256) / 4)
  float cs[8], ca[8];
  // Indexed by input line first and output sample second, in both this matrix and the short one.
  // They serve only as the source that foldColumns reduces to the base columns.
  float imdctLong[18][36];
  float imdctShort[6][12];
  // Window shapes by block type: 0 is the plain 36-point sine, 1 goes from a long rise to a short
  // fall, 3 is its mirror image, and 2 is the 12-point short sine, padded with zeros.
  float window[4][36];
  // The inverse transforms computed on half their outputs: each output's
  // cosine column equals one of 18 (6 for short blocks) base columns up to
  // its sign, which is folded into the window with it.
  alignas(32) float longBase[18][24];  // 6 columns of padding: whole 256-bit rows
  uint8_t longFrom[36];
  float longWindow[4][36];  // window x sign of the column
  float shortBase[6][6];
  uint8_t shortFrom[12];
  float shortWindow[12];
  // The left and right shares of the one transmitted signal, by position 0 to 6. There is no row
  // for 7, so callers must turn that away first.
  float isRatio[7][2];     // MPEG-1 intensity positions
  float lsfIs[2][32];      // low-frequency intensity factors
  Layer3Tables() {
    struct Src { int table; const uint32_t* codes; int count; };
    const Src srcs[] = {{1, kHuff1, 4},       {2, kHuff2, 9},       {3, kHuff3, 9},       {5, kHuff5, 16},
                        {6, kHuff6, 16},      {7, kHuff7, 36},      {8, kHuff8, 36},      {9, kHuff9, 36},
                        {10, kHuff10, 64},    {11, kHuff11, 64},    {12, kHuff12, 64},    {13, kHuff13, 256},
                        {15, kHuff15, 256},   {16, kHuff16, 256},   {24, kHuff24, 256}};
    for (const Src& s : srcs) trees[s.table].build(s.codes, s.count);
    // Tables 16 to 23 use the same codes and differ only in their count of extra bits, and so do
    // 24 to 31. Copying the trees before the lookups are built gives each copy its own lookups in
    // the loop below.
    for (int t = 17; t < 24; ++t) trees[t] = trees[16];
    for (int t = 25; t < 32; ++t) trees[t] = trees[24];
    trees[32].build(kHuffQ0, 16);
    trees[33].build(kHuffQ1, 16);
    for (HuffTree& t : trees)
      if (!t.nodes.empty()) {
        // Both builders read the root's slots at once, so the trees with no nodes have to be
        // skipped.
        t.buildLut();
        t.buildFast();
      }
    const int8_t lb[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    std::memcpy(linbits, lb, sizeof lb);
    // The largest value a stream can carry is 15 plus 13 extra bits all set, 15 + 8,191 = 8,206,
    // which fixes the table's reach.
    for (int i = -8206; i <= 8206; ++i) {
      const float m = float(std::pow(double(std::abs(i)), 4.0 / 3.0));
      pow43Signed[8206 + i] = i < 0 ? -m : m;
    }
    for (int i = 0; i < 384; ++i) gain[i] = float(std::pow(2.0, (i - 256) / 4.0));
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
      // Each pair is the cosine and sine of one rotation, so cs squared plus ca squared is 1 and
      // the butterflies keep the energy. For -0.6 they are about 0.857 and -0.514.
      cs[i] = float(1.0 / std::sqrt(1.0 + c[i] * c[i]));
      ca[i] = float(c[i] / std::sqrt(1.0 + c[i] * c[i]));
    }
    for (int i = 0; i < 36; ++i)
      for (int k = 0; k < 18; ++k) imdctLong[k][i] = float(std::cos(M_PI / 72.0 * (2 * i + 1 + 18) * (2 * k + 1)));
    for (int i = 0; i < 12; ++i)
      for (int k = 0; k < 6; ++k) imdctShort[k][i] = float(std::cos(M_PI / 24.0 * (2 * i + 1 + 6) * (2 * k + 1)));
    // The long start window is 1 over samples 18 to 23, falls along the short sine over 24 to 29
    // and is 0 after that, so it meets the first short block. The stop window does the same in
    // reverse order.
    for (int i = 0; i < 36; ++i) {
      const float s36 = float(std::sin(M_PI / 36.0 * (i + 0.5)));
      window[0][i] = s36;
      window[1][i] = i < 18 ? s36 : i < 24 ? 1.0f : i < 30 ? float(std::sin(M_PI / 12.0 * (i - 18 + 0.5))) : 0.0f;
      window[3][i] = i < 6 ? 0.0f : i < 12 ? float(std::sin(M_PI / 12.0 * (i - 6 + 0.5))) : i < 18 ? 1.0f : s36;
      window[2][i] = i < 12 ? float(std::sin(M_PI / 12.0 * (i + 0.5))) : 0.0f;
    }
    // The sign of each output's column goes into every window type here, so the transform can use
    // the unsigned base sum and apply sign and window in one multiplication.
    foldColumns(imdctLong, longBase, longFrom, [&](int i, float sign) {
      for (int type = 0; type < 4; ++type) longWindow[type][i] = sign * window[type][i];
    });
    foldColumns(imdctShort, shortBase, shortFrom,
                       [&](int i, float sign) { shortWindow[i] = sign * window[2][i]; });
    for (int p = 0; p < 7; ++p) {
      // At p = 3 the tangent is 1 and both sides get 0.5. At p = 0 the left gets 0 and the right
      // 1; at p = 6 the tangent is huge, which gives the left practically everything.
      const double t = std::tan(p * M_PI / 12.0);
      isRatio[p][0] = float(t / (1.0 + t));
      isRatio[p][1] = float(1.0 / (1.0 + t));
    }
    for (int scale = 0; scale < 2; ++scale)
      for (int p = 0; p < 32; ++p) lsfIs[scale][p] = float(std::pow(2.0, -0.25 * (1 + scale) * ((p + 1) / 2)));
  }
};
// Null until mpegLayer3Tables has run. The decoding steps use it without a test, so that call has
// to come before any of them.
const Layer3Tables* g_l3 = nullptr;
std::once_flag g_l3Once;

// Reads bits from a bounded buffer (`bits` a multiple of 8); past its end
// every bit is 0.
struct BitReader {
  const uint8_t* data;
  int64_t bits;
  // May move beyond `bits`: reads past the end still advance it, and that is how callers notice an
  // overrun.
  int64_t pos = 0;
  // Four whole bytes from the one holding `pos` lie inside the buffer.
  bool canPeek() const { return pos >= 0 && (pos >> 3) + 4 <= (bits >> 3); }
  // The next 25 bits or more, at the top of the word (canPeek() first).
  uint32_t peek() const {
    uint32_t w;
    std::memcpy(&w, data + (pos >> 3), 4);
    // The word starts at a whole byte, so up to 7 bits already read are shifted out of the top.
    // That leaves at least 25 valid bits, with zeros coming in from below.
    return __builtin_bswap32(w) << (pos & 7);
  }
  // Eight whole bytes at hand: the next 57 bits or more in one word.
  bool canPeekLong() const { return pos >= 0 && (pos >> 3) + 8 <= (bits >> 3); }
  uint64_t peekLong() const {
    uint64_t w;
    std::memcpy(&w, data + (pos >> 3), 8);
    return __builtin_bswap64(w) << (pos & 7);
  }
  // A width of 0 gives 0 and moves nothing, which the scale-factor readers depend on when a length
  // is 0. Reads of up to 25 bits come from one word when four bytes are at hand; the others are
  // put together bit by bit.
  uint32_t get(int n) {
    if (n <= 0) return 0;
    if (n <= 25 && canPeek()) {
      const uint32_t v = peek() >> (32 - n);
      pos += n;
      return v;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | (pos < bits ? (data[pos >> 3] >> (7 - (pos & 7))) & 1u : 0u);
    return v;
  }
  uint32_t bit() { return get(1); }
};

// The side information of one channel in one granule, which steers every later step from scale
// factors to the inverse transform.
struct Granule {
  // part23 is the length in bits of the scale factors and Huffman data together, so it tells where
  // the next granule begins. bigValues counts pairs, not single values.
  int32_t part23, bigValues, globalGain, sfCompress;
  int32_t windowSwitching, blockType, mixed;
  int32_t table[3], subblockGain[3];
  // Both are one less than a number of bands: region 0 covers region0 + 1 long bands, and region 1
  // the next region1 + 1.
  int32_t region0, region1;
  int32_t preflag, sfScale, count1Table;
};

struct SideInfo {
  // How many bytes before this frame's own main data its first granule begins, reaching into what
  // earlier frames left in the reservoir.
  int32_t mainDataBegin;
  // By channel and band group: set when granule 1 takes over granule 0's long scale factors for
  // that group.
  int32_t scfsi[2][4];
  Granule gr[2][2];
};

// Reads the fields in stream order and returns false for values later steps cannot handle. On
// false the remaining granules keep what the caller put there, so the structure must not be used
// for decoding.
bool readSideInfo(const MpegHeader& h, BitReader& br, SideInfo& si) {
  const int nch = h.channels, ngr = h.lsf ? 1 : 2;
  si.mainDataBegin = int32_t(br.get(h.lsf ? 8 : 9));
  // Skips the private bits, whose number fills the side information up to whole bytes. For MPEG-1
  // stereo that is 9 + 3 + 8 + 4 x 59 = 256 bits, the 32 bytes mpegDecodeLayer3 sets aside.
  br.get(h.lsf ? nch : (nch == 1 ? 5 : 3));
  if (!h.lsf)
    for (int ch = 0; ch < nch; ++ch)
      for (int b = 0; b < 4; ++b) si.scfsi[ch][b] = int32_t(br.bit());
  for (int g = 0; g < ngr; ++g)
    for (int ch = 0; ch < nch; ++ch) {
      Granule& gr = si.gr[g][ch];
      // Clearing first matters because the two branches below fill different fields: a switched
      // granule has no third table and no region counts of its own in the stream.
      gr = Granule{};
      gr.part23 = int32_t(br.get(12));
      gr.bigValues = int32_t(br.get(9));
      gr.globalGain = int32_t(br.get(8));
      gr.sfCompress = int32_t(br.get(h.lsf ? 9 : 4));
      gr.windowSwitching = int32_t(br.bit());
      // 288 pairs are 576 values, all that a granule holds. readHuffman relies on this limit to
      // stay inside its output array.
      if (gr.bigValues > 288) return false;
      // Both branches take 22 bits, 2 + 1 + 10 + 9 here and 15 + 4 + 3 in the other, so the flags
      // after them are at the same place either way.
      if (gr.windowSwitching) {
        gr.blockType = int32_t(br.get(2));
        gr.mixed = int32_t(br.bit());
        gr.table[0] = int32_t(br.get(5));
        gr.table[1] = int32_t(br.get(5));
        for (int w = 0; w < 3; ++w) gr.subblockGain[w] = int32_t(br.get(3));
        // Block type 0 is the normal window, which contradicts the window switching flag, so such
        // a granule is refused.
        if (gr.blockType == 0) return false;
        gr.region0 = gr.blockType == 2 && !gr.mixed ? 8 : 7;
        gr.region1 = 36;
      } else {
        for (int r = 0; r < 3; ++r) gr.table[r] = int32_t(br.get(5));
        gr.region0 = int32_t(br.get(4));
        gr.region1 = int32_t(br.get(3));
      }
      // The low-sampling-frequency format has no such bit; there readScaleFactorsLsf derives the
      // flag from sfCompress.
      if (!h.lsf) gr.preflag = int32_t(br.bit());
      gr.sfScale = int32_t(br.bit());
      gr.count1Table = int32_t(br.bit());
    }
  return true;
}

// Scale factors of one granule and channel: long bands 0-21 in `l`, short
// bands 0-12 by window in `s`.  `isMax` receives, for the intensity-coded
// right channel at low sampling frequencies, each band's illegal position.
struct ScaleFactors {
  int32_t l[22];
  int32_t s[13][3];
  // Highest value that fits each band's bit length. As an intensity position that value means "no
  // intensity here".
  int32_t lMax[22];
  int32_t sMax[13];
};

void readScaleFactorsMpeg1(BitReader& br, const Granule& gr, const int32_t* scfsi, int g, ScaleFactors& sf,
                           const ScaleFactors& first) {
  // The 4-bit sfCompress picks two lengths. Long blocks use the first for bands 0 to 10 and the
  // second for 11 to 20; short blocks switch from one to the other at band 6.
  const int s1 = kSlen[0][gr.sfCompress], s2 = kSlen[1][gr.sfCompress];
  if (gr.windowSwitching && gr.blockType == 2) {
    int sfb = 0;
    // A mixed block has 8 long bands, which cover the first 36 lines; short bands 0 to 2 of three
    // windows would cover the same 36, so the short part starts at band 3.
    if (gr.mixed) {
      for (; sfb < 8; ++sfb) sf.l[sfb] = int32_t(br.get(s1));
      sfb = 3;
    }
    for (; sfb < 12; ++sfb)
      for (int w = 0; w < 3; ++w) sf.s[sfb][w] = int32_t(br.get(sfb < 6 ? s1 : s2));
    for (int w = 0; w < 3; ++w) sf.s[12][w] = 0;
    return;
  }
  static const int kGroups[5] = {0, 6, 11, 16, 21};
  for (int b = 0; b < 4; ++b)
    for (int sfb = kGroups[b]; sfb < kGroups[b + 1]; ++sfb)
      sf.l[sfb] = (g == 1 && scfsi[b]) ? first.l[sfb] : int32_t(br.get(b < 2 ? s1 : s2));
  sf.l[21] = 0;
}

void readScaleFactorsLsf(BitReader& br, const Granule& gr, bool intensityRight, ScaleFactors& sf, int32_t& preflag) {
  // One sfCompress number packs up to four bit lengths, and its range selects which row of
  // kLsfCounts says how many values have each length. The mixed-radix digits of the number are the
  // lengths: 100 gives 100 >> 4 = 6, so 1 and 1, then 4 >> 2 = 1 and 4 & 3 = 0.
  int sfc = gr.sfCompress, slen[4] = {}, table = 0;
  preflag = 0;
  if (!intensityRight) {
    if (sfc < 400) {
      slen[0] = (sfc >> 4) / 5; slen[1] = (sfc >> 4) % 5; slen[2] = (sfc & 15) >> 2; slen[3] = sfc & 3;
    } else if (sfc < 500) {
      sfc -= 400;
      slen[0] = (sfc >> 2) / 5; slen[1] = (sfc >> 2) % 5; slen[2] = sfc & 3;
      table = 1;
    } else {
      sfc -= 500;
      slen[0] = sfc / 3; slen[1] = sfc % 3;
      preflag = 1;
      table = 2;
    }
  } else {
    // The low bit is not part of the lengths: stereo() reads it from gr.sfCompress as the choice
    // of intensity step. What is left, 0 to 255, falls into the three ranges below.
    sfc >>= 1;
    if (sfc < 180) {
      // Three digits in base 6, the first at most 4: 179 gives lengths 4, 5 and 5. Five bits is
      // thus the longest position, which fits the 32 columns of lsfIs.
      slen[0] = sfc / 36; slen[1] = (sfc % 36) / 6; slen[2] = (sfc % 36) % 6;
      table = 3;
    } else if (sfc < 244) {
      sfc -= 180;
      slen[0] = (sfc % 64) >> 4; slen[1] = (sfc % 16) >> 2; slen[2] = sfc % 4;
      table = 4;
    } else {
      sfc -= 244;
      slen[0] = sfc / 3; slen[1] = sfc % 3;
      table = 5;
    }
  }
  // Second index into kLsfCounts: 0 for long, 1 for short and 2 for mixed blocks.
  const int kind = gr.windowSwitching && gr.blockType == 2 ? (gr.mixed ? 2 : 1) : 0;
  // The values in reading order, then spread over the bands.
  int32_t values[45] = {}, maxes[45] = {};
  // The four parts of a row add up to 21 values for long blocks, 36 for short and 33 for mixed
  // ones, which is exactly what the spreading below takes out again and fits the 45 places.
  int n = 0;
  for (int part = 0; part < 4; ++part)
    for (int i = 0; i < kLsfCounts[table][kind][part]; ++i, ++n) {
      values[n] = int32_t(br.get(slen[part]));
      // A length of 0 gives a highest value of 0, so in a part without bits position 0 counts as
      // illegal and its bands are left out of intensity stereo.
      maxes[n] = (1 << slen[part]) - 1;
    }
  int k = 0;
  if (kind == 0) {
    for (int sfb = 0; sfb < 21; ++sfb, ++k) { sf.l[sfb] = values[k]; sf.lMax[sfb] = maxes[k]; }
    sf.l[21] = 0;
    // stereo() applies band 20's position to band 21 as well, so the illegal value has to be
    // carried over with it.
    sf.lMax[21] = sf.lMax[20];
  } else {
    int sfb = 0;
    if (kind == 2) {
      // Mixed blocks have 6 long bands here against 8 for MPEG-1. requantise draws its line
      // between long and short at the same band.
      for (; sfb < 6; ++sfb, ++k) { sf.l[sfb] = values[k]; sf.lMax[sfb] = maxes[k]; }
      sfb = 3;
    }
    for (; sfb < 12; ++sfb) {
      for (int w = 0; w < 3; ++w, ++k) sf.s[sfb][w] = values[k];
      // One limit per band is enough: the short parts begin and end on multiples of three values,
      // so the three windows of a band share one length.
      sf.sMax[sfb] = maxes[k - 1];
    }
    for (int w = 0; w < 3; ++w) sf.s[12][w] = 0;
    sf.sMax[12] = sf.sMax[11];
  }
}

// Decodes one code and moves the reader past it. `over` is set when the data end inside the code
// or the bits match none, and 0 is returned; it is not cleared here, so one flag can gather
// failures across calls.
int32_t huffValue(BitReader& br, const HuffTree& t, int64_t end, bool& over) {
  int node = 0;
  // No code is longer than 19 bits: when that many are left in the granule
  // (and at hand in one word), the tree is walked on a word read once.
  if (br.pos + 19 <= end && br.canPeek()) {
    uint32_t w = br.peek();
    // The first bits by table, the rest (long codes only) bit by bit.
    const HuffTree::Step first = t.lut[w >> (32 - HuffTree::kLutBits)];
    // A leaf or a dead branch ends within the first 8 bits, and the reader moves by the bits
    // actually taken, not by 8.
    if (first.next <= 0) {
      br.pos += first.bits;
      if (first.next < 0) return -first.next - 1;
      over = true;  // a code no table has
      return 0;
    }
    node = first.next;
    w <<= HuffTree::kLutBits;
    for (int used = HuffTree::kLutBits + 1;; ++used, w <<= 1) {
      const int16_t next = t.nodes[size_t(2 * node + int(w >> 31))];
      // A node still open after 19 bits cannot lead to a code, so the walk stops there and counts
      // as a failure. It also keeps the walk within the 25 bits that peek() vouches for.
      if (next > 0 && used < 19) {
        node = next;
        continue;
      }
      br.pos += used;
      if (next < 0) return -next - 1;
      over = true;  // a code no table has
      return 0;
    }
  }
  for (;;) {
    // Tested before each bit, so a code cut off by the granule's end fails here and does not go on
    // into the next granule's bits.
    if (br.pos >= end) {
      over = true;
      return 0;
    }
    const int16_t next = t.nodes[size_t(2 * node + int(br.bit()))];
    if (next < 0) return -next - 1;
    if (next == 0) {
      over = true;  // a code no table has
      return 0;
    }
    node = next;
  }
}

// A big-value's extra bits (a 15 with linbits) and its sign, taken from the
// front of `w` (the bits ahead of the reader, left-aligned); `used` counts
// them.  The sign bit, when the value has one, is taken without a branch
// (signs are as good as random).
inline void takeExtraAndSign(int32_t& value, uint64_t& w, int& used, int linbits) {
  // A 15 is an escape only in tables with extra bits; elsewhere it is simply 15. The test of
  // linbits also avoids a shift by 64, which is undefined.
  if (linbits && value == 15) {
    value += int32_t(w >> (64 - linbits));
    w <<= linbits;
    used += linbits;
  }
  const int nz = value != 0;
  // The mask -nz is all ones for a non-zero value and 0 for zero, so a zero ignores the bit at the
  // front, which belongs to the next item.
  const int32_t negative = int32_t(w >> 63) & -nz;
  // With negative = 1 this inverts all bits and adds one, which is negation: 5 becomes -6, then
  // -5. With negative = 0 nothing changes.
  value = (value ^ -negative) + negative;
  w <<= nz;
  used += nz;
}

// Huffman-decodes a granule's values into `is`; false when the big values
// run past the granule's data.  `nonZero` receives the end of the non-zero
// values.
bool readHuffman(BitReader& br, const Granule& gr, const MpegHeader& h, int64_t end, int32_t* is, int32_t& nonZero) {
  // Fills all 576 values: pairs in three regions, each with its own table, then quadruples of
  // values up to 1 in size until the granule's bits run out, then zeros. The reader is not left
  // exactly at `end`, so the caller has to put it there.
  const Layer3Tables& t = *g_l3;
  const int16_t* lb = kLongBands[h.frequencyIndex];
  int r1, r2;
  if (gr.windowSwitching) {
    // Short blocks: the first three short bands of each window (twice as
    // wide at 8 kHz); other switched blocks: the first eight long bands.
    r1 = gr.blockType == 2 ? kShortBands[h.frequencyIndex][3] * 3 : lb[8];
    r2 = 576;
  } else {
    // With region0 = 5 and region1 = 3 at frequency index 0, region 0 ends at lb[6] = 24 and
    // region 1 at lb[10] = 52. The fields can add up to 15 + 7 + 2 = 24, hence the limit to the
    // last edge.
    r1 = lb[std::min(gr.region0 + 1, 22)];
    r2 = lb[std::min(gr.region0 + gr.region1 + 2, 22)];
  }
  const int big = gr.bigValues * 2;
  // Regions cannot reach past the big values. All band edges are even and `big` is too, so a
  // region ends between pairs and the loops writing two values at a time stop exactly on it.
  r1 = std::min(r1, big);
  r2 = std::min(r2, big);
  int i = 0;
  bool over = false;
  for (int region = 0; region < 3; ++region) {
    const int stop = region == 0 ? r1 : region == 1 ? r2 : big;
    const int tb = gr.table[region];
    // These numbers have no codes: the region is all zeros and takes no bits from the stream.
    if (tb == 0 || tb == 4 || tb == 14) {
      for (; i < stop; ++i) is[i] = 0;
      continue;
    }
    const HuffTree& tree = t.trees[tb];
    const int linbits = t.linbits[tb];
    // While a whole pair (a code of at most 19 bits, then at most 13 extra
    // bits and a sign for each value: 47 bits) lies inside the granule and
    // eight bytes are at hand, a pair is read from one word with no checks.
    const int64_t fastEnd = std::min(end - 47, ((br.bits >> 3) - 7) * 8 - 1);
    const uint32_t* fast = tree.fast.data();
    int64_t pos = br.pos;
    for (; i < stop && pos >= 0 && pos <= fastEnd; i += 2) {
      uint64_t w;
      std::memcpy(&w, br.data + (pos >> 3), 8);
      // At least 57 valid bits remain after the shift, enough for the 47 that one pair can take.
      w = __builtin_bswap64(w) << (pos & 7);
      uint32_t e = fast[w >> (64 - HuffTree::kFastBits)];
      int used = 0;
      if (e & HuffTree::kFurther) {
        used = HuffTree::kFastBits;
        do {
          const int bits = int(e & 31);
          e = fast[((e >> 8) & 0x7FFFFF) + ((w << used) >> (64 - bits))];
          // The width is added only when another link follows, because a leaf brings its own
          // length. A 17-bit code counts 10, then 6, and its leaf adds the last 1.
          if (e & HuffTree::kFurther) used += bits;
        } while (e & HuffTree::kFurther);
      }
      // The granule is given up at once, with `is` only partly written, so the caller must not use
      // it after a false return.
      if (!(e & 31)) return false;  // a code no table has
      used += int(e & 31);
      w <<= used;
      // A leaf holds x << 4 | y from bit 8 up, so y is in bits 8 to 11 and x in 12 to 15.
      int32_t x = int32_t(e >> 12) & 15, y = int32_t(e >> 8) & 15;
      // The stream has x's extra bits and sign ahead of y's, so the two calls cannot change
      // places.
      takeExtraAndSign(x, w, used, linbits);
      takeExtraAndSign(y, w, used, linbits);
      pos += used;
      is[i] = x;
      is[i + 1] = y;
    }
    // Gives the position back to the reader, so the checked loop goes on with the pairs too near
    // the granule's or the buffer's end.
    br.pos = pos;
    for (; i < stop; i += 2) {
      const int32_t v = huffValue(br, tree, end, over);
      int32_t x = v >> 4, y = v & 15;
      if (br.canPeekLong()) {
        // Both values' extra bits and signs (at most 28 bits) from one word.
        uint64_t w = br.peekLong();
        int used = 0;
        takeExtraAndSign(x, w, used, linbits);
        takeExtraAndSign(y, w, used, linbits);
        br.pos += used;
      } else {
        if (linbits && x == 15) x += int32_t(br.get(linbits));
        if (x && br.bit()) x = -x;
        if (linbits && y == 15) y += int32_t(br.get(linbits));
        if (y && br.bit()) y = -y;
      }
      // A failed code comes back as 0 and so takes no extra bits or signs, which lets the flag be
      // tested here, once per pair. A pair that ends past the granule fails it as a whole, unlike
      // the last quadruple further down.
      if (over || br.pos > end) return false;
      is[i] = x;
      is[i + 1] = y;
    }
  }
  // count1Table is a single bit, so this picks tree 32 or 33.
  const HuffTree& quad = t.trees[32 + gr.count1Table];
  // The same for quadruples (codes of at most 6 bits, then up to 4 signs).
  const int64_t quadEnd = std::min(end - 10, ((br.bits >> 3) - 7) * 8 - 1);
  // After an odd number of pairs the quadruples start two values off a multiple of four. The last
  // two places then cannot take a whole quadruple and are zeroed at the end.
  for (int64_t pos = br.pos; i + 4 <= 576 && pos >= 0 && pos <= quadEnd;) {
    uint64_t w;
    std::memcpy(&w, br.data + (pos >> 3), 8);
    w = __builtin_bswap64(w) << (pos & 7);
    const uint32_t e = quad.fast[w >> (64 - HuffTree::kFastBits)];
    if (!(e & 31) || (e & HuffTree::kFurther)) break;  // left to the checked path
    int used = int(e & 31);
    w <<= used;
    const int32_t v = int32_t(e >> 8);
    for (int k = 0; k < 4; ++k) {
      // The quadruple's first value is the highest of the four bits. A value is 0 or 1, so it
      // serves as its own count of sign bits.
      int32_t x = (v >> (3 - k)) & 1;
      const int32_t negative = int32_t(w >> 63) & -x;
      w <<= x;
      used += x;
      is[i + k] = (x ^ -negative) + negative;
    }
    i += 4;
    pos += used;
    // Stored after each complete quadruple, so when the loop breaks on a bad code the reader still
    // stands at that code's start.
    br.pos = pos;
  }
  while (i + 4 <= 576 && br.pos < end) {
    // Kept so a quadruple that turns out to cross the end can be undone.
    const int64_t start = br.pos;
    const int32_t v = huffValue(br, quad, end, over);
    int32_t q[4] = {(v >> 3) & 1, (v >> 2) & 1, (v >> 1) & 1, v & 1};
    if (br.canPeek()) {
      // The signs from one word.
      uint32_t w = br.peek();
      for (int32_t& x : q) {
        const int32_t negative = int32_t(w >> 31) & -x;  // x is 0 or 1
        w <<= x;
        br.pos += x;
        x = (x ^ -negative) + negative;
      }
    } else {
      for (int32_t& x : q)
        if (x && br.bit()) x = -x;
    }
    if (over || br.pos > end) {
      // The last quadruple overran the granule's data: it does not count.
      br.pos = start;
      break;
    }
    std::copy(q, q + 4, is + i);
    i += 4;
  }
  // An upper bound: everything from here on is 0, but the values just before it can be 0 as well.
  nonZero = i;
  for (; i < 576; ++i) is[i] = 0;
  return true;
}

// The clamp keeps the index inside the table; the middle entry, 8206, belongs to value 0.
float requant(int32_t v, float scale) { return g_l3->pow43Signed[8206 + std::clamp(v, -8206, 8206)] * scale; }

// Requantises into xr, short blocks in band order (window-major within a
// band, as transmitted).
void requantise(const MpegHeader& h, const Granule& gr, const ScaleFactors& sf, int32_t preflag, const int32_t* is,
                int32_t nonZero, float* xr) {
  const Layer3Tables& t = *g_l3;
  const int16_t* lb = kLongBands[h.frequencyIndex];
  const int16_t* sb = kShortBands[h.frequencyIndex];
  const int shift = gr.sfScale ? 2 : 1;  // scale factors in steps of 2^-0.5 or 2^-1
  // Gains are counted in quarter powers of two, and a globalGain of 210 lands on index 256, a gain
  // of 1. With globalGain 180 and 6 steps the index is 226 - 6 = 220, which is 2^-9.
  const int base = gr.globalGain - 210 + 256;
  // The low end can really be passed: globalGain 0 gives base 46, while a short band can subtract
  // 8 x 7 + (15 << 2) = 116. Index 0, or 2^-64, stands in for anything smaller.
  auto gainAt = [&](int quarterSteps) { return t.gain[std::clamp(base - quarterSteps, 0, 383)]; };
  int i = 0;
  int longEnd = 576;
  // How far the long bands go: the whole granule, nothing for pure short blocks, or the low part
  // of a mixed one. That part ends where short band 3 begins, at three times its edge, so `i` runs
  // on into the short loop without a gap.
  if (gr.windowSwitching && gr.blockType == 2) longEnd = gr.mixed ? (h.lsf ? lb[6] : lb[8]) : 0;
  for (int band = 0; band < 22 && i < longEnd; ++band) {
    const int stop = std::min<int>(lb[band + 1], longEnd);
    const int steps = (sf.l[band] + (preflag ? kPretab[band] : 0)) << shift;
    const float g = gainAt(steps);
    // Past the last non-zero value every value is 0 whatever the gain.
    for (const int live = std::min(stop, nonZero); i < live; ++i) xr[i] = requant(is[i], g);
    for (; i < stop; ++i) xr[i] = 0.0f;
  }
  if (longEnd < 576) {
    for (int band = gr.mixed ? 3 : 0; band < 13; ++band) {
      const int width = sb[band + 1] - sb[band];
      for (int w = 0; w < 3; ++w) {
        // One unit of subblockGain is 8 quarter steps, a factor of 4, and applies to a whole
        // window.
        const int steps = 8 * gr.subblockGain[w] + (sf.s[band][w] << shift);
        const float g = gainAt(steps);
        // `i` runs on through the windows and bands, in the order the values were sent. Values
        // past nonZero are already 0 in `is`, so they come out as 0 here without a special case.
        for (int k = 0; k < width && i < 576; ++k, ++i) xr[i] = requant(is[i], g);
      }
    }
  }
}

// Short-block values from band order to the order the inverse transform
// reads: frequency-major with the three windows interleaved.
void reorder(const MpegHeader& h, const Granule& gr, float* xr) {
  if (!(gr.windowSwitching && gr.blockType == 2)) return;
  const int16_t* sb = kShortBands[h.frequencyIndex];
  // The values trade places across windows, so they are collected in a second array and copied
  // back.
  float tmp[576];
  const int firstBand = gr.mixed ? 3 : 0;
  const int start = sb[firstBand] * 3;
  int src = start;
  for (int band = firstBand; band < 13; ++band) {
    const int width = sb[band + 1] - sb[band];
    for (int w = 0; w < 3; ++w)
      for (int k = 0; k < width; ++k) tmp[3 * (sb[band] + k) + w] = xr[src++];
  }
  // Copies from the first short band on. Below `start`, a mixed block's long lines stay as they
  // are, and `tmp` has not been written there.
  std::memcpy(xr + start, tmp + start, sizeof(float) * size_t(576 - start));
}

// Joint stereo on the requantised (band-ordered) values of both channels.
void stereo(const MpegHeader& h, const Granule& gr, const ScaleFactors& right, float* l, float* r) {
  // `gr` and `right` belong to the right channel, whose scale factors double as intensity
  // positions. This has to run before reorder, because the bands are found by their positions in
  // transmission order.
  const bool ms = h.mode == 1 && (h.modeExtension & 2);
  const bool intensity = h.mode == 1 && (h.modeExtension & 1);
  const Layer3Tables& t = *g_l3;
  // Scaling by the square root of one half makes the mid/side step a rotation: the energy of the
  // two channels together is unchanged.
  const float root = float(M_SQRT1_2);
  if (!intensity) {
    // Mid/side alone (or nothing) applies to every value alike.
    if (ms)
      for (int i = 0; i < 576; ++i) {
        const float m = l[i], s = r[i];
        l[i] = (m + s) * root;
        r[i] = (m - s) * root;
      }
    return;
  }
  bool isBand[576];
  std::fill(isBand, isBand + 576, false);
  float isL[576], isR[576];
  if (intensity) {
    const int16_t* lb = kLongBands[h.frequencyIndex];
    const int16_t* sb = kShortBands[h.frequencyIndex];
    // The low bit of the right channel's sfCompress, which readScaleFactorsLsf shifts out before
    // it works out the lengths.
    const int scale = gr.sfCompress & 1;
    // Marks lines as intensity coded and notes both channels' factors. A band with an illegal
    // position is left unmarked and is then treated like the bands below it: mid/side if that is
    // on, otherwise untouched.
    auto apply = [&](int from, int to, int pos, int illegal) {
      if (h.lsf) {
        if (pos == illegal) return;
        for (int i = from; i < to; ++i) {
          // Odd positions turn the left down and even ones the right, leaving the other side at 1.
          // At scale 0, position 3 gives the left 2^-0.5 and position 4 gives the right the same.
          const float f = t.lsfIs[scale][pos];
          isL[i] = (pos & 1) ? f : 1.0f;
          isR[i] = (pos & 1) ? 1.0f : f;
          if (pos == 0) isL[i] = isR[i] = 1.0f;
          isBand[i] = true;
        }
      } else {
        // MPEG-1 positions can be up to 15 by their bit length, but the ratio table ends at 6, so
        // this test also protects the lookup.
        if (pos >= 7) return;
        for (int i = from; i < to; ++i) {
          isL[i] = t.isRatio[pos][0];
          isR[i] = t.isRatio[pos][1];
          isBand[i] = true;
        }
      }
    };
    auto zeroFrom = [&](int from, int to) {
      for (int i = from; i < to; ++i)
        if (r[i] != 0.0f) return false;
      return true;
    };
    if (gr.windowSwitching && gr.blockType == 2) {
      // Per window: the bands above the right channel's last non-zero band.
      const int firstBand = gr.mixed ? 3 : 0;
      // Band order puts the three windows of a band side by side, so the start of each window's
      // piece is noted here and used by the searches below.
      int pos = sb[firstBand] * 3;
      int bandStart[13][3];
      for (int band = firstBand; band < 13; ++band)
        for (int w = 0; w < 3; ++w) {
          bandStart[band][w] = pos;
          pos += sb[band + 1] - sb[band];
        }
      for (int w = 0; w < 3; ++w) {
        // Each window has its own limit: one window can have right-channel content in a high band
        // while the others switch to intensity lower down.
        int top = 12;
        while (top >= firstBand && zeroFrom(bandStart[top][w], bandStart[top][w] + sb[top + 1] - sb[top])) --top;
        for (int band = std::max(top + 1, firstBand); band < 13; ++band) {
          // The last short band has no scale factor in the stream, so it borrows the position of
          // band 11; the long branch does the same with bands 21 and 20.
          const int p = band < 12 ? right.s[band][w] : right.s[11][w];
          apply(bandStart[band][w], bandStart[band][w] + sb[band + 1] - sb[band], p,
                h.lsf ? (band < 12 ? right.sMax[band] : right.sMax[11]) : 7);
        }
      }
    } else {
      // Looks down from the top for the highest band where the right channel has content. If there
      // is none, top ends at -1 and intensity can apply from band 0.
      int top = 21;
      while (top >= 0 && zeroFrom(lb[top], lb[top + 1])) --top;
      for (int band = top + 1; band < 22; ++band) {
        const int p = band < 21 ? right.l[band] : right.l[20];
        apply(lb[band], lb[band + 1], p, h.lsf ? right.lMax[band] : 7);
      }
    }
  }
  for (int i = 0; i < 576; ++i) {
    if (isBand[i]) {
      // In an intensity band the left channel holds the common signal and the right one is zero,
      // so both outputs come from `m`. Intensity takes precedence over mid/side on these lines.
      const float m = l[i];
      l[i] = m * isL[i];
      r[i] = m * isR[i];
    } else if (ms) {
      const float m = l[i], s = r[i];
      l[i] = (m + s) * root;
      r[i] = (m - s) * root;
    }
  }
}

// Undoes the overlap between neighbouring subbands with eight butterflies at each border. Pure
// short blocks have none, and a mixed block has just the one between its two long subbands.
void antialias(const Granule& gr, float* xr) {
  const Layer3Tables& t = *g_l3;
  int bands = 32;
  if (gr.windowSwitching && gr.blockType == 2) {
    if (!gr.mixed) return;
    bands = 2;
  }
  for (int sb = 1; sb < bands; ++sb)
    for (int i = 0; i < 8; ++i) {
      float& a = xr[18 * sb - 1 - i];
      float& b = xr[18 * sb + i];
      // Both results need both old values, and a and b are references into the array, so copies
      // are taken before either is overwritten.
      const float x = a, y = b;
      a = x * t.cs[i] - y * t.ca[i];
      b = y * t.cs[i] + x * t.ca[i];
    }
}

// The 6 base sums of window `w`'s short transform (its inputs 3 apart).
void imdctShortHalf(const float* x, int w, float* y) {
  const Layer3Tables& t = *g_l3;
  for (int b = 0; b < 6; ++b) y[b] = 0.0f;
  // Reads inputs w, w + 3 and so on up to w + 15, the interleaved order that reorder leaves
  // behind.
  for (int k = 0; k < 6; ++k)
    for (int b = 0; b < 6; ++b) y[b] += x[3 * k + w] * t.shortBase[k][b];
}

}  // namespace

namespace {

// The 18 base sums of the long transform over the first `last` inputs,
// four at a time (the rows are padded).
void longSums(const float* x, int last, float* y) {
  const Layer3Tables& t = *g_l3;
  __m128 acc[5] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int k = 0; k < last; ++k) {
    const __m128 xk = _mm_set1_ps(x[k]);
    for (int q = 0; q < 5; ++q) acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(xk, _mm_load_ps(t.longBase[k] + 4 * q)));
  }
  // Writes 20 floats, the last two being sums of padding columns. `y` therefore needs room for
  // more than 18 and 16-byte alignment.
  for (int q = 0; q < 5; ++q) _mm_store_ps(y + 4 * q, acc[q]);
}

// Four sums in a row from two registers of four: the last 4 - N / 4 of
// `low`, then the first N / 4 of `high`.
template <int N>
[[gnu::target("avx"), gnu::always_inline]] inline __m128 sumsFrom(__m128 high, __m128 low) {
  // N is a shift in bytes, four per float. With low = sums 4 to 7, high = sums 8 to 11 and N = 4
  // the result is sums 5, 6, 7, 8.
  return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(high), _mm_castps_si128(low), N));
}
[[gnu::target("avx"), gnu::always_inline]] inline __m128 reversed(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}
[[gnu::target("avx"), gnu::always_inline]] inline void windowFour(float* z, const float* w, int i, __m128 sums) {
  _mm_storeu_ps(z + i, _mm_mul_ps(sums, _mm_loadu_ps(w + i)));
}
[[gnu::target("avx"), gnu::always_inline]] inline void windowOne(float* z, const float* w, int i, __m128 sum) {
  // Each half of nine outputs is two groups of four plus one left over; this handles the single
  // ones at 8, 17, 26 and 35 without writing past them.
  _mm_store_ss(z + i, _mm_mul_ss(sum, _mm_load_ss(w + i)));
}

// The same sums eight at a time (each takes the same products in the same
// order, no fused multiply-add, so the results are equal to the bit), then
// the outputs from them in registers: outputs 0-8 are sums 0-8, 9-17 sums
// 8-0, 18-26 sums 9-17 and 27-35 sums 17-9 (as `longFrom` has it), each
// times its signed window value.
[[gnu::target("avx")]] void imdctLongAvx(const float* x, int last, const float* w, float* z) {
  // The aligned 256-bit loads count on longBase being 32-byte aligned with rows of 24 floats. The
  // third register holds sums 16 and 17 followed by padding.
  const Layer3Tables& t = *g_l3;
  __m256 acc[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  for (int k = 0; k < last; ++k) {
    const __m256 xk = _mm256_set1_ps(x[k]);
    for (int q = 0; q < 3; ++q)
      acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(xk, _mm256_load_ps(t.longBase[k] + 8 * q)));
  }
  const __m128 y0 = _mm256_castps256_ps128(acc[0]), y4 = _mm256_extractf128_ps(acc[0], 1);
  const __m128 y8 = _mm256_castps256_ps128(acc[1]), y12 = _mm256_extractf128_ps(acc[1], 1);
  const __m128 y16 = _mm256_castps256_ps128(acc[2]);
  windowFour(z, w, 0, y0);
  windowFour(z, w, 4, y4);
  windowOne(z, w, 8, y8);
  windowFour(z, w, 9, reversed(sumsFrom<4>(y8, y4)));     // 8 7 6 5
  windowFour(z, w, 13, reversed(sumsFrom<4>(y4, y0)));    // 4 3 2 1
  windowOne(z, w, 17, y0);
  windowFour(z, w, 18, sumsFrom<4>(y12, y8));             // 9 10 11 12
  windowFour(z, w, 22, sumsFrom<4>(y16, y12));            // 13 14 15 16
  // Moves the second element of y16, which is sum 17, to the front where windowOne takes it.
  // Output 35 gets sum 9 out of y8 in the same way.
  windowOne(z, w, 26, _mm_shuffle_ps(y16, y16, _MM_SHUFFLE(1, 1, 1, 1)));
  windowFour(z, w, 27, reversed(sumsFrom<8>(y16, y12)));  // 17 16 15 14
  windowFour(z, w, 31, reversed(sumsFrom<8>(y12, y8)));   // 13 12 11 10
  windowOne(z, w, 35, _mm_shuffle_ps(y8, y8, _MM_SHUFFLE(1, 1, 1, 1)));
}

// Tested once at start-up. The AVX function is compiled in through its target attribute whatever
// the build options, so it must be entered only on processors that have the instructions.
const bool kLongSumsAvx = __builtin_cpu_supports("avx");

}  // namespace

// Turns 18 spectral lines into 36 windowed samples, with blockType choosing the window. It needs
// the tables from mpegLayer3Tables, and it leaves the overlap with the neighbouring granule to the
// caller.
void mpegImdctLong(int blockType, const float* x, float* z) {
  const Layer3Tables& t = *g_l3;
  // Zero inputs past the last non-zero one add nothing (the top lines of a
  // subband are often zero).
  int last = 18;
  while (last > 0 && x[last - 1] == 0.0f) --last;
  const float* w = t.longWindow[blockType];
  if (kLongSumsAvx) {
    imdctLongAvx(x, last, w, z);
    return;
  }
  alignas(32) float y[24];
  longSums(x, last, y);
  // The half-size trick: 18 sums are enough for 36 outputs, each of which picks its sum and
  // multiplies it by a window value that already has the column's sign.
  for (int i = 0; i < 36; ++i) z[i] = y[t.longFrom[i]] * w[i];
}

// Three 12-sample transforms, placed 6 apart from sample 6 on, overlap and add up over samples 6
// to 29. The first and last six of the 36 stay 0, which is why `z` is cleared first.
void mpegImdctShort(const float* x, float* z) {
  const Layer3Tables& t = *g_l3;
  std::fill(z, z + 36, 0.0f);
  for (int w = 0; w < 3; ++w) {
    float y[6];
    imdctShortHalf(x, w, y);
    for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[t.shortFrom[i]] * t.shortWindow[i];
  }
}

namespace {

// Inverse transform with overlap-add: the time samples, step by step
// (`out[t][sb]`), as the synthesis takes them.
void hybrid(const Granule& gr, const float* xr, float* overlap, float (*out)[32]) {
  // Each subband has its own 18 values of `overlap`, the second half of its previous transform.
  // They carry over from granule to granule and frame to frame, so granules have to come through
  // in playing order.
  for (int sb = 0; sb < 32; ++sb) {
    const float* x = xr + 18 * sb;
    float* o = overlap + 18 * sb;
    // Odd time samples of odd subbands change sign.
    const float odd = (sb & 1) ? -1.0f : 1.0f;
    if (std::all_of(x, x + 18, [](float f) { return f == 0.0f; })) {
      // A silent subband (most of the high ones): only the overlap sounds.
      for (int i = 0; i < 18; i += 2) {
        // Adding 0.0f turns a negative zero in the overlap into a positive one.
        out[i][sb] = 0.0f + o[i];
        out[i + 1][sb] = odd * (0.0f + o[i + 1]);
      }
      // A transform of zeros has nothing to hand on, so the next granule must find an empty
      // overlap and not this one's a second time.
      std::fill(o, o + 18, 0.0f);
      continue;
    }
    float z[36];
    // In a mixed block the two lowest subbands are transformed as long blocks with the normal
    // window, whatever the block type says.
    const bool shortBlock = gr.windowSwitching && gr.blockType == 2 && !(gr.mixed && sb < 2);
    if (shortBlock) {
      mpegImdctShort(x, z);
    } else {
      const int type = gr.windowSwitching && !(gr.mixed && sb < 2) ? gr.blockType : 0;
      mpegImdctLong(type, x, z);
    }
    for (int i = 0; i < 18; i += 2) {
      out[i][sb] = z[i] + o[i];
      out[i + 1][sb] = odd * (z[i + 1] + o[i + 1]);
    }
    // Has to follow the loop above, which still needs the previous granule's half; now this
    // transform's second half takes its place.
    std::memcpy(o, z + 18, 18 * sizeof(float));
  }
}

}  // namespace

void mpegLayer3Tables() {
  // The once flag lets several threads call this at the same time: one builds the tables, the
  // others wait, and repeated calls cost little.
  std::call_once(g_l3Once, [] { g_l3 = new Layer3Tables(); });
}

// Decodes one frame to 16-bit samples, interleaved for two channels. Values are unpacked for all
// channels of a granule before stereo processing combines them, and only then is each channel
// transformed and synthesised. False means no granule could be decoded; the early returns leave
// `pcm` untouched, while a failure at the first granule fills it with silence.
bool mpegDecodeLayer3(MpegDecoder* d, const uint8_t* frame, int32_t bytes, int16_t* pcm) {
  const MpegHeader& h = d->h;
  const int nch = h.channels, ngr = h.lsf ? 1 : 2;
  const int sideBytes = h.lsf ? (nch == 1 ? 9 : 17) : (nch == 1 ? 17 : 32);
  // The 4 header bytes, and 2 more for the checksum, which is stepped over and not compared.
  const int headBytes = 4 + (h.protection ? 2 : 0);
  // This also ensures that mainBytes below cannot be negative. The reservoir stays as it was on
  // this path.
  if (bytes < headBytes + sideBytes) return false;
  BitReader side{frame + headBytes, int64_t(sideBytes) * 8};
  SideInfo si{};
  const bool sideOk = readSideInfo(h, side, si);

  // Main data: the reservoir's tail followed by this frame's part.
  const int32_t mainBytes = bytes - headBytes - sideBytes;
  const int32_t back = si.mainDataBegin;
  const bool haveBack = back <= d->reservoirBytes;
  uint8_t* md = d->mainData;
  // This frame's bytes are added before any test of the side information, because later frames may
  // reach back into them even if this one cannot be decoded. mainData needs room for the up to 511
  // bytes kept before plus this frame's part.
  std::memcpy(md + d->reservoirBytes, frame + headBytes + sideBytes, size_t(mainBytes));
  const int32_t total = d->reservoirBytes + mainBytes;
  // With 511 bytes kept and a step back of 200, decoding starts at byte 311. The value is negative
  // when too little was kept, so haveBack has to be tested before it is used.
  const int32_t start = d->reservoirBytes - back;
  // What stays for the next frame: at most the last 511 bytes.
  auto keepReservoir = [&] {
    // 511 is the furthest a 9-bit mainDataBegin can reach back. Source and target may overlap,
    // hence memmove.
    const int32_t keep = std::min(total, 511);
    std::memmove(md, md + total - keep, size_t(keep));
    d->reservoirBytes = keep;
  };
  if (!sideOk) {
    keepReservoir();
    return false;
  }
  if (!haveBack) {
    // Tells this case, a frame that leans on earlier data the decoder does not have, from damaged
    // side information.
    d->reservoirShort = true;
    keepReservoir();
    return false;
  }

  // The reader begins at `start`, so all positions below count from there, and its end is the end
  // of the data collected so far.
  BitReader br{md + start, int64_t(total - start) * 8};
  float xr[2][576];
  int32_t is[576];
  ScaleFactors sf[2][2] = {};
  bool ok = true;
  int done = 0;
  for (int g = 0; g < ngr && ok; ++g) {
    for (int ch = 0; ch < nch; ++ch) {
      const Granule& gr = si.gr[g][ch];
      // The granule's bits end at part23 after its start, wherever the decoding itself stops. That
      // keeps the next channel in step.
      const int64_t from = br.pos, end = from + gr.part23;
      ScaleFactors& s = sf[g][ch];
      // A copy, because the low-sampling-frequency reader replaces the flag with one it derives,
      // while MPEG-1 uses the transmitted bit.
      int32_t preflag = gr.preflag;
      if (h.lsf) {
        readScaleFactorsLsf(br, gr, ch == 1 && h.mode == 1 && (h.modeExtension & 1), s, preflag);
      } else {
        readScaleFactorsMpeg1(br, gr, si.scfsi[ch], g, s, sf[0][ch]);
      }
      int32_t nonZero = 0;
      // The tests run from left to right: scale factors past the granule's end, then a granule
      // that claims more data than there is, and only after these the Huffman decoding. A failure
      // in either channel drops the whole granule and those after it.
      if (br.pos > end || end > br.bits || !readHuffman(br, gr, h, end, is, nonZero)) {
        ok = false;
        break;
      }
      br.pos = end;  // bits left over in the granule are skipped
      requantise(h, gr, s, preflag, is, nonZero, xr[ch]);
    }
    if (!ok) break;
    // Has to come before reorder, since it expects short blocks in band order, and before the
    // transforms, since it mixes spectral lines.
    if (nch == 2) stereo(h, si.gr[g][1], sf[g][1], xr[0], xr[1]);
    float time[2][18][32];
    for (int ch = 0; ch < nch; ++ch) {
      const Granule& gr = si.gr[g][ch];
      // The order is fixed: antialias works across subband borders on the lines hybrid will read,
      // and hybrid expects the short windows interleaved as reorder leaves them.
      reorder(h, gr, xr[ch]);
      antialias(gr, xr[ch]);
      hybrid(gr, xr[ch], d->overlap[ch], time[ch]);
    }
    // Both channels of a step at once, or two steps of the one channel.
    for (int t = 0; t < 18; t += 3 - nch) {
      if (nch == 2)
        mpegSynthesiseStereo(d, time[0][t], time[1][t], pcm + (g * 576 + t * 32) * 2);
      else
        mpegSynthesiseTwo(d, time[0][t], time[0][t + 1], pcm + g * 576 + t * 32);
    }
    ++done;
  }
  // Must wait until here: it moves the very bytes that `br` has been reading.
  keepReservoir();
  // Granules not decoded are silence.
  if (done < ngr) std::memset(pcm + done * 576 * nch, 0, size_t((ngr - done) * 576 * nch) * 2);
  return done > 0 || ngr == 0;
}
