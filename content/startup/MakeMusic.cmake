# Synthesises music01.ogg with sox: four chords of 30 s (A minor, F, C, G),
# each three detuned sine pairs with slow tremolo and low-passed pink noise,
# joined, with reverb, fades and normalisation. Arguments: SOX, OUT, WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(D 30)
set(chords "110 164.81 261.63" "87.31 130.81 220" "130.81 196 329.63" "98 146.83 246.94")
set(parts "")
set(i 0)
foreach(chord IN LISTS chords)
  separate_arguments(notes UNIX_COMMAND "${chord}")
  list(GET notes 0 n1)
  list(GET notes 1 n2)
  list(GET notes 2 n3)
  math(EXPR i "${i} + 1")
  set(layers "")
  set(j 0)
  foreach(spec "${n1} 0.05 35 -18" "${n2} 0.07 35 -20" "${n3} 0.03 50 -24")
    separate_arguments(s UNIX_COMMAND "${spec}")
    list(GET s 0 f)
    list(GET s 1 speed)
    list(GET s 2 depth)
    list(GET s 3 gain)
    math(EXPR j "${j} + 1")
    set(wav ${WORK}/c${i}_l${j}.wav)
    execute_process(
      COMMAND ${SOX} -n -r 44100 -c 2 ${wav} synth ${D} sine ${f} sine ${f}
              tremolo ${speed} ${depth} gain ${gain}
      RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "sox failed on ${wav}")
    endif()
    list(APPEND layers ${wav})
  endforeach()
  set(noise ${WORK}/c${i}_noise.wav)
  execute_process(
    COMMAND ${SOX} -n -r 44100 -c 2 ${noise} synth ${D} pinknoise lowpass 500 tremolo 0.1 60
            gain -32
    RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "sox failed on ${noise}")
  endif()
  set(part ${WORK}/part${i}.wav)
  execute_process(
    COMMAND ${SOX} -m ${layers} ${noise} ${part} fade q 3 ${D} 3 gain -12
    RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "sox failed on ${part}")
  endif()
  list(APPEND parts ${part})
endforeach()
execute_process(
  COMMAND ${SOX} ${parts} -C 4 ${OUT} reverb 60 50 100 100 30 fade q 6 -0 8 gain -n -3
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "sox failed on ${OUT}")
endif()
file(REMOVE_RECURSE ${WORK})
